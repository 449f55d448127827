// lumaro-cli: the board commands of Lumaro for scripts, without the window.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/run.h"

int main(int argc, char** argv) {
    // A reader that goes away early (| head) must not end us before the
    // board's connection and debugger server are shut down.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return lumaro::cli::run(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) != 0);
}
