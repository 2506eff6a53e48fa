#pragma once
// The command line of zynt-solve, parsed in one place.

#include <cstdint>
#include <string>
#include <vector>

#include "solvers/RunOptions.h"

namespace zynt {

struct CliOptions {
    std::string MethodName;        // an entry of MethodNames
    std::uint16_t Precision = 0;   // 0 REAL, 1 DOUBLE, 2 EXTENDED
    std::string File;
    bool ListMethods = false;
    bool Analyze = false;          // --analyze: the analysis of the system instead of a run
    bool Exact = false;            // --exact: the unknowns with all their digits
    TIterationSettings Iterations; // --omega, --tolerance or --relative-tolerance, --max-sweeps
    bool Help = false;
    bool Version = false;
};

/// Parses the arguments after the program name. Returns false and sets Error
/// to a one-line reason for a usage error.
bool ParseCliOptions(const std::vector<std::string>& Args, CliOptions& Options, std::string& Error);

/// The text printed by --help.
std::string CliUsage();

/// The line printed by --version: "zynt-solve VERSION".
std::string CliVersion();

} // namespace zynt
