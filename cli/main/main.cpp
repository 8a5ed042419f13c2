/*
 * Hands the command line to run, whose result becomes the exit status.
 */
#include "cli/cli.h"

int main(int argc, char** argv) { return updater::cli::run(argc, argv); }
