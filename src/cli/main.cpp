// lumaro-cli: the board commands of Lumaro for scripts, without the window.
#include <iostream>

#ifdef _WIN32
#include <cstdio>
#include <io.h>
#else
#include <unistd.h>

#include <csignal>
#endif

#include "cli/run.h"
#include "model/paths.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    // Windows has no SIGPIPE: a write to a closed pipe fails instead.
    const bool terminal = ::_isatty(::_fileno(stdout)) != 0;
#else
    // A reader that goes away early (| head) must not end us before the
    // board's connection and debugger server are shut down.
    std::signal(SIGPIPE, SIG_IGN);
    const bool terminal = ::isatty(STDOUT_FILENO) != 0;
#endif
    return lumaro::cli::run(lumaro::program_arguments(argc, argv), std::cout, std::cerr, terminal);
}
