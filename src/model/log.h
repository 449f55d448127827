#pragma once
// One debug-level log stream: "file:function    message" per line.
#include <filesystem>
#include <string>

#ifndef SPDLOG_ACTIVE_LEVEL
#define SPDLOG_ACTIVE_LEVEL SPDLOG_LEVEL_DEBUG
#endif
#include <spdlog/spdlog.h>

#define LOG_DEBUG(...) SPDLOG_DEBUG(__VA_ARGS__)

namespace lumaro {

// Drops every record until init_log runs, so nothing written while settings
// and chips load reaches any destination.
void discard_log();

// home: the folder that holds Log/; the program directory unless the program
// is installed read-only (ProgramFolders::log_home).
//
// Standard error when to_file is false; otherwise Log/log_<YYYY-MM-DD>.txt in
// home (home itself when Log cannot be created), opened for appending.
// Replaces every earlier destination.
void init_log(bool to_file, const std::filesystem::path& home);

// The file init_log(true, ...) writes to for today's date.
std::filesystem::path log_file_path(const std::filesystem::path& home);
// Log/<prefix>_<YYYY-MM-DD>.txt for today's date, the Log folder made when
// missing (home itself when it cannot be made).
std::filesystem::path dated_log_file(const std::filesystem::path& home, const std::string& prefix);
// The local time now as "YYYY-MM-DD HH:MM:SS".
std::string local_time_text();

}  // namespace lumaro
