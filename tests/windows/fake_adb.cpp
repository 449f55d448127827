// A stand-in for adb.exe, which Debian does not have: one board "SIM1" in
// state device and one "SIM2" unauthorized. `adb -s SIM1 shell` is a raw
// shell (no echo, no prompt, "\n" line ends) that knows the board's `io`
// command over a few registers, and runs each line of ours as
// "COMMAND 2>&1; echo TOKEN $?". `cat` of the regulator summary gives its
// lines with "\r\n", as adb.exe hands them on. Board "STUCK" is SIM1 with a
// shell that does not end on "exit"; board "CLOSER" is SIM1 with a shell that
// closes its input after its first command and then runs on until killed. It
// stands in only for what the Windows tests of AdbDevice need; the real board
// simulator stays a Linux program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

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
    if (words.size() == 2 && words[0] == "cat" && words[1] == "/sys/kernel/debug/regulator/regulator_summary") {
        out = " regulator                      use open bypass  opmode voltage current     min     max\r\n" +
              std::string(87, '-') + "\r\n" +
              " vcc_sys                          3    2      0 unknown  5000mV     0mA  5000mV  5000mV \r\n"
              "    vcc_1v8                       1    1      0 unknown  1800mV     0mA  1800mV  1800mV \r\n"
              "       fe000000.syscon:io-domains-vccio4  1                                 0mA  1800mV  1800mV\r\n";
        return 0;
    }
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

// Closes our end of the input pipe: the next write to it fails.
// Wine's C runtime reads through a duplicate of the handle, and forgets the
// original when stdin closes: take it first, and close both.
void close_input() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    std::fclose(stdin);
    ::CloseHandle(input);
}

int shell(bool stuck, bool closer) {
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
            // Closed before the reply: whatever comes after it finds no reader.
            if (closer) close_input();
            put(out + token + " " + std::to_string(status) + "\n");
            if (closer) {
                ::Sleep(INFINITE);
                return 0;
            }
        }
        line.clear();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 1 && args[0] == "devices") {
        put("List of devices attached\nSIM1\tdevice\nSIM2\tunauthorized\n\n");
        return 0;
    }
    if (args.size() < 3 || args[0] != "-s") return 1;
    const bool stuck = args[1] == "STUCK";
    const bool closer = args[1] == "CLOSER";
    if (args[1] != "SIM1" && !stuck && !closer) {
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
    if (args[2] == "shell" && args.size() == 3) return shell(stuck, closer);
    return 1;
}
