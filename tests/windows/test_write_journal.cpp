// The write journal's file as the Windows variant opens it: appending only,
// shared by two writers, and a path it cannot open said in the system's words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/write_journal.h"
#include "model/system_error_win32.h"
#include "support.h"

namespace lumaro {
namespace {

JournalEntry entry(uint32_t word, const std::string& page) {
    JournalEntry e;
    e.time = "2026-12-16 10:00:00";
    e.chip = "HV2200";
    e.page = page;
    e.what = "gpio1a0 pull=pull_up";
    e.address = 0xff000010;
    e.word = word;
    e.board = "adb SIM1";
    return e;
}

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WriteJournalWindows, TwoWritersAppendWholeEntries) {
    TempFolder home("journal");
    WriteJournal window(home.path()), cli(home.path());
    std::filesystem::create_directories(window.file().parent_path());
    JournalSlot first = window.open_slot(200);
    ASSERT_TRUE(first.ok()) << first.error();
    // The other writer appends while the first holds its file open.
    ASSERT_TRUE(cli.append(entry(2, "lumaro-cli")));
    ASSERT_TRUE(window.append(entry(1, "Pin"), first));
    EXPECT_EQ(read_all(window.file()), journal_text(entry(2, "lumaro-cli")) + journal_text(entry(1, "Pin")));
}

TEST(WriteJournalWindows, FileThatCannotBeOpenedSaysWhy) {
    TempFolder home("journal");
    WriteJournal journal(home.path());
    // A folder has taken the file's name.
    std::filesystem::create_directories(journal.file());
    JournalSlot slot = journal.open_slot(200);
    EXPECT_FALSE(slot.ok());
    // The system's own words: "Access is denied." (wine: "Access denied.").
    EXPECT_EQ(slot.error(), win32_category().message(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(journal.append(entry(1, "Pin")));
    EXPECT_EQ(journal.entries().size(), 1u) << "the entry is kept for the session's script";
}

}  // namespace
}  // namespace lumaro
