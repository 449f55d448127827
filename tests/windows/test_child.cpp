// The child program of the process tests. Its first argument picks what it
// does:
//   echo        copies each line of standard input back at once, to its end
//   stuck       never ends by itself
//   exit N      prints "out" and "err" on its two outputs, ends with status N
//   crlf        prints "one\r\ntwo\r\n" byte for byte
//   args A...   prints each further argument between < and > on a line
// It writes raw bytes: a C runtime in text mode would turn "\n" into "\r\n"
// and hide what the pipe really carries.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

void put(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "echo") {
        std::string line;
        int c;
        while ((c = std::fgetc(stdin)) != EOF) {
            line += static_cast<char>(c);
            if (c == '\n') {
                put(stdout, line);
                line.clear();
            }
        }
        put(stdout, line);
        return 0;
    }
    if (mode == "stuck") {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (mode == "exit" && argc == 3) {
        put(stdout, "out\n");
        put(stderr, "err\n");
        return std::atoi(argv[2]);
    }
    if (mode == "close-input") {
        // Runs on with its input closed, as a shell that stopped reading.
        HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        std::fclose(stdin);
        ::CloseHandle(input);
        put(stdout, "closed\n");
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (mode == "crlf") {
        put(stdout, "one\r\ntwo\r\n");
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) put(stdout, std::string("<") + argv[i] + ">\n");
        return 0;
    }
    return 2;
}
