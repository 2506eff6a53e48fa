/*
 * Passes the command line to zynt::Run and returns its result as the exit code.
 */
#include "ui/Application.h"

int main(int argc, char** argv) { return zynt::Run(argc, argv); }
