/*
 * Runs the command line interface and returns its result as the exit status.
 */
#include <iostream>

#include "tools/cli.h"

int main(int argc, char** argv) {
    return vobx::tools::runCli(argc, argv, std::cout, std::cerr);
}
