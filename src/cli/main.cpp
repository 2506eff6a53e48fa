/*
 * Hands the arguments after the program name to RunSolveCommand and exits with its status.
 */
#include "cli/SolveCommand.h"

int main(int argc, char** argv) {
    return zynt::RunSolveCommand(std::vector<std::string>(argv + 1, argv + argc));
}
