/*
 * Hands the arguments after the program name to runCommand and exits with its code.
 */
#include "desktop_commands.h"

#include <iostream>

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return zvdesk::runCommand(args, std::cout, std::cerr);
}
