/*
 * Sets up the program's default spdlog logger and builds the dated names of log files. discard_log
 * and init_log each create a logger around one sink and pass it to install, which gives it the
 * common pattern and level and makes it the default that the logging macros write to. Whichever
 * ran last decides where records go.
 */
#include "model/log.h"

#include <ctime>

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace lumaro {

namespace {

constexpr const char* kPattern = "%s:%!    %v";

void install(std::shared_ptr<spdlog::logger> logger) {
    logger->set_pattern(kPattern);
    logger->set_level(spdlog::level::debug);
    // Flushes after every record, so the last lines before a crash are not lost in a buffer.
    logger->flush_on(spdlog::level::debug);
    spdlog::set_default_logger(std::move(logger));
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::filesystem::path log_dir(const std::filesystem::path& home) {
    auto dir = home / "Log";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Checks the result as well as the error code before the folder is used.
    if (ec || !std::filesystem::is_directory(dir)) return home;
    return dir;
}

}  // namespace

void discard_log() {
    install(std::make_shared<spdlog::logger>("lumaro", std::make_shared<spdlog::sinks::null_sink_mt>()));
}

std::filesystem::path log_file_path(const std::filesystem::path& home) { return dated_log_file(home, "log"); }

std::filesystem::path dated_log_file(const std::filesystem::path& home, const std::string& prefix) {
    return log_dir(home) / (prefix + "_" + today() + ".txt");
}

std::string local_time_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

void init_log(bool to_file, const std::filesystem::path& home) {
    spdlog::sink_ptr sink;
    if (to_file) {
        try {
            // The name is worked out once, here: a program running past midnight keeps writing to
            // the file of the day it started logging.
            sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_file_path(home).string(), false);
        } catch (const spdlog::spdlog_ex&) {
            // A log that cannot be opened must not stop the program.
            sink = nullptr;
        }
    }
    // Reached both when no file was asked for and when opening it failed.
    if (!sink) sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    install(std::make_shared<spdlog::logger>("lumaro", sink));
}

}  // namespace lumaro
