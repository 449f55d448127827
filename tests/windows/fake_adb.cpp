// A stand-in for adb.exe, which Debian does not have: one board "SIM1" in
// state device and one "SIM2" unauthorized. `adb -s SIM1 shell` is a raw
// shell (no echo, no prompt, "\n" line ends) that knows the board's `io`
// command over a few registers, and runs each line of ours as
// "COMMAND 2>&1; echo TOKEN $?". Board "STUCK" is SIM1 with a shell that
// does not end on "exit". It stands in only for what the Windows
// tests of AdbDevice need; the real board simulator stays a Linux program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void put(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::map<unsigned long, unsigned long> memory = {{0xff000010, 0x12345678}, {0xff000054, 0x00000001}};

// One command of the board's shell: its output (errors merged) and status.
int run(const std::string& command, std::string& out) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return 0;
    if (words[0] != "io") {
        out = "/system/bin/sh: " + words[0] + ": inaccessible or not found\n";
        return 127;
    }
    if (words.size() == 4 && words[1] == "-l" && words[2] == "4") {
        unsigned long address = std::strtoul(words[3].c_str(), nullptr, 16);
        unsigned long value = memory[address];
        char line[64];
        std::snprintf(line, sizeof line, "%08lx:  %02lx %02lx %02lx %02lx\n", address, value & 0xff,
                      (value >> 8) & 0xff, (value >> 16) & 0xff, (value >> 24) & 0xff);
        out = line;
        return 0;
    }
    if (words.size() == 4 && words[1] == "-4") {
        memory[std::strtoul(words[2].c_str(), nullptr, 16)] = std::strtoul(words[3].c_str(), nullptr, 16);
        return 0;
    }
    out = "usage: io [-l LENGTH] [-4] ADDRESS [VALUE]\n";
    return 1;
}

int shell(bool stuck) {
    const std::string frame = " 2>&1; echo ";
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (line == "exit" && !stuck) return 0;
        size_t at = line.find(frame);
        std::string out;
        if (at == std::string::npos) {
            run(line, out);
            put(out);
        } else {
            int status = run(line.substr(0, at), out);
            std::string token = line.substr(at + frame.size());
            token = token.substr(0, token.find(' '));
            put(out + token + " " + std::to_string(status) + "\n");
        }
        line.clear();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 1 && args[0] == "devices") {
        put("List of devices attached\nSIM1\tdevice\nSIM2\tunauthorized\n\n");
        return 0;
    }
    if (args.size() < 3 || args[0] != "-s") return 1;
    const bool stuck = args[1] == "STUCK";
    if (args[1] != "SIM1" && !stuck) {
        std::fprintf(stderr, "error: device '%s' not found\n", args[1].c_str());
        return 1;
    }
    if (args[2] == "root") {
        put("adbd is already running as root\n");
        return 0;
    }
    if (args[2] == "get-state") {
        put("device\n");
        return 0;
    }
    if (args[2] == "shell" && args.size() == 3) return shell(stuck);
    return 1;
}
