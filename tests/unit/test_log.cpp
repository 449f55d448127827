// The log file: its line format, whole lines from many threads, and where it goes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/chip_file.h"
#include "model/log.h"
#include "support/temp_dir.h"

using namespace lumaro;

// Writes through the logging macros into a temporary folder and reads the file back. Set-up is run
// twice on the same folder to show that the second run appends, then four threads write at once to
// show that records do not mix.
TEST(Log, LineFormatAppendAndWholeLinesFromThreads) {
    TempDir dir;
    discard_log();
    LOG_DEBUG("before set-up {}", 1);
    init_log(true, dir.path());
    LOG_DEBUG("first run {}", 42);
    init_log(true, dir.path());  // a second run of the same day appends
    LOG_DEBUG("second run");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // The long tail of one letter makes a record cut or mixed by another thread show up in
            // the checks below.
            for (int i = 0; i < 200; ++i) LOG_DEBUG("thread {} record {} {}", t, i, std::string(100, 'x'));
        });
    for (auto& th : threads) th.join();
    // Records may still be buffered, so they must be flushed before the file is read.
    spdlog::default_logger()->flush();
    auto path = log_file_path(dir.path());
    EXPECT_EQ(path.parent_path().filename(), "Log");
    std::string text = read_text_file(path);
    EXPECT_EQ(text.find("before set-up"), std::string::npos);
    auto first = text.find("test_log.cpp:TestBody    first run 42\n");
    auto second = text.find("test_log.cpp:TestBody    second run\n");
    ASSERT_NE(first, std::string::npos) << text.substr(0, 300);
    EXPECT_GT(second, first);
    std::istringstream lines(text);
    std::string line;
    int thread_lines = 0;
    while (std::getline(lines, line)) {
        if (line.find("thread ") == std::string::npos) continue;
        ++thread_lines;
        // rfind with position 0 matches only at the start of the line. The function name is
        // operator() because the call sits in a lambda.
        EXPECT_EQ(line.rfind("test_log.cpp:operator()    thread ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 100), std::string(100, 'x'));
    }
    EXPECT_EQ(thread_lines, 800);
    discard_log();
}

TEST(Log, FallsBackToProgramDirWhenLogFolderCannotBeMade) {
    TempDir dir;
    // A plain file already holds the name "Log", so the folder cannot be created and the path
    // falls back to its parent.
    write_text_file(dir.path() / "Log", "a file where the folder would go");
    EXPECT_EQ(log_file_path(dir.path()).parent_path(), dir.path());
}
