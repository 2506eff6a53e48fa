#pragma once
// zynt-solve: reads a system file, solves it with one method and prints the
// unknowns, with the calculation's log on stderr.

#include <string>
#include <vector>

namespace zynt {

// Exit statuses of zynt-solve.
inline constexpr int kExitSolved = 0;
inline constexpr int kExitSolutionFailed = 1;  // "Ошибка решения ZYNT"
inline constexpr int kExitUsage = 2;           // bad options, unknown format, unreadable file
inline constexpr int kExitOutOfMemory = 3;     // "Недостаточно памяти"
inline constexpr int kExitInterrupted = 130;   // Ctrl+C, "Расчет преран"; SIGTERM 143, SIGHUP 129

/// The whole program; Args are the arguments after the program name.
/// Returns the exit status.
int RunSolveCommand(const std::vector<std::string>& Args);

} // namespace zynt
