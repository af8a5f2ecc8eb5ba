#include "cli/upgrade_program.h"

int main(int argc, char** argv) { return ulvek::cli::RunUpgradeProgram(argc, argv); }
