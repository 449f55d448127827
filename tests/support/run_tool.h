#pragma once
// Runs a program to its end with its standard output and error kept apart.
// Both go to files, not pipes: adb leaves its server behind, and a server
// holding a pipe open would keep a reader waiting for ever.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

struct ToolRun {
    int status = -1;  // the exit status; -N after signal N
    std::string out;
    std::string err;
    bool timed_out = false;  // killed at the deadline
};

// input is the whole standard input (the program sees its end after it).
// env adds or replaces variables for this program only. A program that has
// not ended by the deadline is killed by its pid.
ToolRun run_tool(const std::filesystem::path& executable, const std::vector<std::string>& args,
                 std::string_view input = {}, std::chrono::milliseconds deadline = std::chrono::seconds(20),
                 const std::map<std::string, std::string>& env = {});

}  // namespace lumaro
