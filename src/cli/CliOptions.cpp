/*
 * Turns the argument list into a filled CliOptions or a one-line error, and holds the help and
 * version texts. ParseCliOptions walks the arguments once and sorts them into file names, options
 * with a value and plain switches. Values go to small helpers that check the text before they
 * store anything. The method and precision helpers answer with a bool and leave the wording to the
 * caller, while the iteration readers return the error text itself, empty on success. The number
 * of files can be judged only after the walk.
 */
#include "cli/CliOptions.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "solvers/MethodRegistry.h"
#include "text/NumberText.h"

namespace zynt {

namespace {

// The position of a name is the number stored in Precision, so the order must agree with the codes
// in CliOptions and the length with the loop bound in ResolvePrecision.
constexpr std::string_view kPrecisionNames[] = {"REAL", "DOUBLE", "EXTENDED"};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // toupper is defined only for unsigned char values and EOF; without the casts a byte above
        // 127 could arrive as a negative number.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A method is given by its index or by its exact display name.
bool ResolveMethod(const std::string& Text, std::string& Name) {
    // At most two digits reach stoi, so it can neither throw nor overflow. "09" gives 9, while
    // "007" is too long and is looked up as a name.
    if (!Text.empty() && Text.size() <= 2 &&
        Text.find_first_not_of("0123456789") == std::string::npos) {
        const int index = std::stoi(Text);
        // A number out of range is refused at once and not tried as a name.
        if (index >= MethodCount) return false;
        Name = MethodNames[static_cast<std::size_t>(index)];
        return true;
    }
    if (IndexOfName(Text, MethodNames) < 0) return false;
    Name = Text;
    return true;
}

// Precision is written only on a match: "double" equals entry 1 and stores 1, an unknown text
// leaves the old value.
bool ResolvePrecision(std::string_view Text, std::uint16_t& Precision) {
    for (std::uint16_t i = 0; i < 3; ++i) {
        if (EqualsIgnoringCase(Text, kPrecisionNames[i])) {
            Precision = i;
            return true;
        }
    }
    return false;
}

// The iteration settings, read in the C notation whatever the locale: a script
// means the same on every machine. Each returns the reason it refuses Text.
std::string ReadOmega(const std::string& Text, TIterationSettings& Settings) {
    Extended v = 0;
    // Both bounds are exclusive. The condition is a negated "in range" test so that a NaN, which
    // fails every comparison, is refused too.
    if (!TryStrToFloat(Text, v, '.') || !(v > 0 && v < 2))
        return "invalid --omega '" + Text + "' (a number greater than 0 and less than 2)";
    Settings.Omega = static_cast<double>(v);
    return {};
}

std::string ReadTolerance(const std::string& Option, const std::string& Text, TIterationSettings& Settings) {
    Extended v = 0;
    // Infinity passes the test for a positive number, hence the separate isfinite; a NaN already
    // fails the first one.
    if (!TryStrToFloat(Text, v, '.') || !(v > 0) || !std::isfinite(v))
        return "invalid " + Option + " '" + Text + "' (a positive number such as 1e-5)";
    Settings.Tolerance = v;
    // Both options share the Tolerance field, and this flag alone tells which meaning it has.
    // Option must therefore be the bare name, without "=value".
    Settings.RelativeTolerance = Option == "--relative-tolerance";
    return {};
}

std::string ReadMaxSweeps(const std::string& Text, TIterationSettings& Settings) {
    const auto fail = [&] { return "invalid --max-sweeps '" + Text + "' (a whole number of sweeps, 0 for no limit)"; };
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so stoull cannot throw. The digits-only test also keeps out "-1",
    // which stoull would accept and wrap to a huge number.
    if (Text.empty() || Text.size() > 19 || Text.find_first_not_of("0123456789") != std::string::npos) return fail();
    Settings.MaxSweeps = std::stoull(Text);
    return {};
}

} // namespace

// Options is reset first, and after a failure it may be partly filled. Error means something only
// when the result is false. A repeated option overwrites the earlier one: "-m 1 -m 2" selects
// method 2.
bool ParseCliOptions(const std::vector<std::string>& Args, CliOptions& Options, std::string& Error) {
    Options = CliOptions{};
    // This default is also quoted in CliUsage; change both together.
    Options.MethodName = MethodNames[1];
    std::vector<std::string> files;
    bool optionsEnded = false;
    std::string toleranceGiven;  // the first of --tolerance and --relative-tolerance given

    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--",
        // which lets a file name begin with a dash.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        // Options with a value: "-m M", "-mM", "--method M", "--method=M".
        std::string option = arg;
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0) {
            // The first "=" splits, so the value may contain more of them. "--omega=" yields an
            // empty value that still counts as given, and the next argument is not consumed.
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                option = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                hasValue = true;
            }
        } else if (arg.size() > 2) {
            // A short option is two characters and the rest is its value: "-m3" gives "3", but
            // "-m=3" gives "=3".
            option = arg.substr(0, 2);
            value = arg.substr(2);
            hasValue = true;
        }

        const bool isMethod = option == "-m" || option == "--method";
        const bool isPrecision = option == "-p" || option == "--precision";
        const bool isIteration = option == "--omega" || option == "--tolerance" ||
                                 option == "--relative-tolerance" || option == "--max-sweeps";
        if (isMethod || isPrecision || isIteration) {
            if (!hasValue) {
                if (i + 1 >= Args.size()) {
                    Error = "option " + option + " needs a value";
                    return false;
                }
                // The next argument is taken whatever it looks like, even with a leading dash, and
                // advancing i keeps the loop from reading it again as an option.
                value = Args[++i];
            }
            if (isMethod && !ResolveMethod(value, Options.MethodName)) {
                Error = "unknown method '" + value + "' (see --list-methods)";
                return false;
            }
            if (isPrecision && !ResolvePrecision(value, Options.Precision)) {
                Error = "unknown precision '" + value + "' (REAL, DOUBLE or EXTENDED)";
                return false;
            }
            if (isIteration) {
                if (option == "--tolerance" || option == "--relative-tolerance") {
                    // Repeating the same option is allowed and the last value wins; mixing the two
                    // is refused, since the second would overwrite the limit and the meaning of
                    // the first.
                    if (!toleranceGiven.empty() && toleranceGiven != option) {
                        Error = "--tolerance and --relative-tolerance exclude each other";
                        return false;
                    }
                    toleranceGiven = option;
                    Error = ReadTolerance(option, value, Options.Iterations);
                } else if (option == "--omega") {
                    Error = ReadOmega(value, Options.Iterations);
                } else {
                    Error = ReadMaxSweeps(value, Options.Iterations);
                }
                // The readers return an empty text on success, so Error serves as the status here.
                if (!Error.empty()) return false;
            }
            continue;
        }
        // The options below take no value, so "--exact=1" and "-hx" are refused, and the message
        // quotes the whole argument.
        if (hasValue) {
            Error = "unknown option " + arg;
            return false;
        }
        if (option == "--list-methods") {
            Options.ListMethods = true;
        } else if (option == "--analyze") {
            Options.Analyze = true;
        } else if (option == "--exact") {
            Options.Exact = true;
        } else if (option == "-h" || option == "--help") {
            Options.Help = true;
        } else if (option == "--version") {
            Options.Version = true;
        } else {
            Error = "unknown option " + arg;
            return false;
        }
    }

    // These requests need no input file, so they succeed before the files are counted. A bad
    // option elsewhere on the line has already failed in the loop.
    if (Options.Help || Options.ListMethods || Options.Version) return true;
    if (files.empty()) {
        Error = "no input file";
        return false;
    }
    if (files.size() > 1) {
        Error = "more than one input file";
        return false;
    }
    Options.File = files.front();
    return true;
}

// The defaults and ranges in this text are typed by hand: a change to the checks above, such as
// the bounds in ReadOmega, has to be repeated here.
std::string CliUsage() {
    return "Usage: zynt-solve [options] FILE\n"
           "Solves the system of linear equations held in FILE (.mt, .lmt, .rmt, .txt or .mtx)\n"
           "and prints the unknowns x_1 ... x_n, one per line.\n"
           "\n"
           "  -m, --method M      method index 0-9 or its exact name (default 1)\n"
           "  -p, --precision P   REAL, DOUBLE or EXTENDED (default REAL)\n"
           "  --omega W           relaxation factor of method 9, 0 < W < 2 (default 1)\n"
           "  --tolerance T       methods 8 and 9 stop once the rms residual of a sweep\n"
           "                      is at most T (default 1e-5)\n"
           "  --relative-tolerance T\n"
           "                      ... at most T times the rms of the free terms\n"
           "  --max-sweeps K      methods 8 and 9 fail after K sweeps without meeting\n"
           "                      the tolerance (default 0: no limit)\n"
           "  --exact             print each unknown with all its digits: the shortest\n"
           "                      text that reads back to the value computed, to the\n"
           "                      last bit (up to 21 significant digits)\n"
           "  --analyze           analyse the system instead of solving it: print its\n"
           "                      order, band, symmetry, dominance, zero rows and\n"
           "                      columns, a condition estimate and the suggested\n"
           "                      method as \"key: value\" lines\n"
           "  --list-methods      print \"INDEX<TAB>NAME\" for the ten methods\n"
           "  -h, --help          show this help\n"
           "  --version           print the version\n"
           "\n"
           "The progress log goes to stderr; after a failed run one more line,\n"
           "\"zynt-solve: CAUSE\", says why. Exit status: 0 solved; 1 the solution\n"
           "failed (\"Ошибка решения ZYNT\") or the output could not be written; 2 usage\n"
           "error, unknown format or unreadable file; 3 not enough memory; 128 + the\n"
           "signal's number when SIGINT (Ctrl+C, 130), SIGTERM (143) or SIGHUP (129)\n"
           "cancelled the run.\n";
}

std::string CliVersion() { return std::string("zynt-solve ") + ZYNT_VERSION + "\n"; }

} // namespace zynt
