// lumaro-cli: the board commands of Lumaro for scripts, without the window.
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#else
#include <unistd.h>

#include <csignal>
#endif

#include "cli/run.h"

namespace {

#ifdef _WIN32
// The arguments as UTF-8, as every text of the program is: main's own are in
// the ANSI code page, which cannot hold every file name.
std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        arg.pop_back();  // the terminating NUL
        args.push_back(std::move(arg));
    }
    ::LocalFree(wide);
    return args;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Windows has no SIGPIPE: a write to a closed pipe fails instead.
    (void)argc;
    (void)argv;
    return lumaro::cli::run(utf8_arguments(), std::cout, std::cerr, ::_isatty(::_fileno(stdout)) != 0);
#else
    // A reader that goes away early (| head) must not end us before the
    // board's connection and debugger server are shut down.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return lumaro::cli::run(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) != 0);
#endif
}
