// The write journal's lines and the replay script built from them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "device/write_journal.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

using namespace lumaro;

namespace {


TEST(WriteJournal, ReplayLineForEachWayToTheBoard) {
    struct Case {
        ReplayForm form;
        const char* line;
    } cases[] = {
        {ReplayForm::Adb, "io -4 0xf4230028 0xf000000"},
        {ReplayForm::OcdBundled, "io -4 0xf4230028 0xf000000"},
        {ReplayForm::OcdStock, "mww 0xf4230028 0x0f000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(replay_command(c.form, 0xf4230028, 0x0f000000), c.line);
}

TEST(WriteJournal, EntryIsACommentThenTheCommand) {
    JournalEntry e{"2026-12-15 12:34:56", "HV2200", "Pin", "UART2_TX_M0 on A12", ReplayForm::Adb,
                   0xf4230028,            0x0f001100, 0x1100u, "adb HV2200SIM01"};
    EXPECT_EQ(journal_text(e),
              "# 2026-12-15 12:34:56  adb HV2200SIM01  HV2200  Pin: UART2_TX_M0 on A12  (read back 0x00001100)\n"
              "io -4 0xf4230028 0xf001100\n");
    e.read_back.reset();
    e.chip.clear();
    e.board.clear();
    EXPECT_EQ(journal_text(e),
              "# 2026-12-15 12:34:56  -  -  Pin: UART2_TX_M0 on A12  (not read back)\nio -4 0xf4230028 0xf001100\n");
}

// Every line of a journal or script text is a comment or one of the command
// lines the entries make.
void expect_only_comments_and(const std::string& text, const std::vector<std::string>& commands) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const bool ours = std::find(commands.begin(), commands.end(), line) != commands.end();
        EXPECT_TRUE(line.starts_with("#") || ours) << "stray line: " << line << "\nin:\n" << text;
        // An odd backslash at the end would make Tcl read the next line as
        // part of the comment.
        const size_t kept = line.find_last_not_of('\\');
        const size_t trailing = line.size() - (kept == std::string::npos ? 0 : kept + 1);
        EXPECT_EQ(trailing % 2, 0u) << "line continues: " << line;
    }
}

TEST(WriteJournal, TextFromTheChipOrTheBoardNeverLeavesItsComment) {
    // A setting name that got a line break (and a Tcl line continuation)
    // past the chip check, and a board that names itself oddly.
    const std::string injected = "pull=pull_up\nreboot\r\nrm -rf /data \\";
    JournalEntry e{"2026-12-15 12:34:56", "HV2200\n", "GPIO", "gpio0a1 " + injected, ReplayForm::Adb,
                   0xf41a0100,            0xc0008,    0xaa55u, "adb evil\nreboot"};
    const std::string entry = journal_text(e);
    EXPECT_EQ(entry,
              "# 2026-12-15 12:34:56  adb evil\\nreboot  HV2200\\n  GPIO: gpio0a1 pull=pull_up\\nreboot\\r\\nrm -rf "
              "/data \\\\  (read back 0x0000aa55)\nio -4 0xf41a0100 0xc0008\n");

    JournalEntry other = e;
    other.form = ReplayForm::OcdStock;  // left out of an adb script, its name in a comment
    JournalEntry last = e;
    last.what = "tail\\";  // a Tcl comment ending in a backslash would swallow the next line
    for (ReplayForm form : {ReplayForm::Adb, ReplayForm::OcdStock}) {
        JournalEntry first = e;
        first.form = form;
        JournalEntry second = last;
        second.form = form;
        const std::string script = replay_script({first, form == ReplayForm::Adb ? other : e, second});
        SCOPED_TRACE(script);
        const std::string command = replay_command(form, 0xf41a0100, 0xc0008);
        expect_only_comments_and(script, {command});
        // Both writes of this form are there to replay, and nothing else is.
        size_t replayed = 0;
        for (size_t at = script.find("\n" + command + "\n"); at != std::string::npos;
             at = script.find("\n" + command + "\n", at + 1))
            ++replayed;
        EXPECT_EQ(replayed, 2u);
    }
    expect_only_comments_and(entry, {"io -4 0xf41a0100 0xc0008"});
}

// The file itself: the entry goes in when the slot opens, and a journal
// that cannot be opened says why before anything is written.
TEST(WriteJournal, SlotOpensBeforeTheWriteOrSaysWhy) {
    TempDir dir;
    WriteJournal journal(dir.path());
    JournalEntry e{"t", "HV2200", "GPIO", "gpio0a1 pull=pull_up\nreboot", ReplayForm::Adb, 0x10, 0x20, 0x20u, "adb X"};
    JournalSlot slot = journal.open_slot(200);
    ASSERT_TRUE(slot.ok()) << slot.error();
    ASSERT_TRUE(journal.append(e, slot));
    EXPECT_EQ(read_text_file(journal.file()), journal_text(e));

    // Today's file is a folder: it cannot be opened, whoever runs the test.
    TempDir blocked;
    WriteJournal nowhere(blocked.path());
    std::filesystem::create_directories(nowhere.file());
    JournalSlot refused = nowhere.open_slot(200);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), std::strerror(EISDIR));
    EXPECT_FALSE(nowhere.append(e, refused));
    EXPECT_EQ(nowhere.entries().size(), 1u);  // kept for this run's script all the same
}

// A Log folder others may write in: another user swaps today's file for a
// link to a file of ours, or makes the file first. Neither is written, and
// the slot says why before any write leaves.
TEST(WriteJournal, DayFileThatIsALinkOrAnotherUsersIsRefused) {
    OtherUser other;
    if (!other) GTEST_SKIP() << other.why();
    TempDir dir;
    make_shared_folder(dir.path(), "Log");
    WriteJournal journal(dir.path());
    const std::filesystem::path victim = dir.path() / "victim.txt";
    write_text_file(victim, "mine\n");
    const std::filesystem::path day = journal.file();
    JournalEntry e{"t", "HV2200", "GPIO", "gpio0a1 pull=pull_up", ReplayForm::Adb, 0x10, 0x20, 0x20u, "adb X"};

    ASSERT_TRUE(other.run([&] { return ::symlink(victim.c_str(), day.c_str()) == 0; }));
    JournalSlot linked = journal.open_slot(200);
    EXPECT_FALSE(linked.ok());
    EXPECT_EQ(linked.error(), "the journal file is a symbolic link");
    EXPECT_EQ(read_text_file(victim), "mine\n");

    std::filesystem::remove(day);
    ASSERT_TRUE(other.run([&] {
        const int fd = ::open(day.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && ::close(fd) == 0;
    }));
    JournalSlot theirs = journal.open_slot(200);
    EXPECT_FALSE(theirs.ok());
    EXPECT_EQ(theirs.error(), "the journal file belongs to another user");
    EXPECT_FALSE(journal.append(e, theirs));
    EXPECT_EQ(read_text_file(day), "");
}

TEST(WriteJournal, ScriptKeepsTheOrderAndOneForm) {
    const JournalEntry stock{"t1", "HV2200", "GPIO", "gpio0a1 pull=pull_up", ReplayForm::OcdStock, 0x10, 0x20, 0x20u, ""};
    JournalEntry adb = stock;
    adb.form = ReplayForm::Adb;
    adb.what = "gpio0a1 pull=pull_down";
    JournalEntry later = stock;
    later.address = 0x14;

    const std::string tcl = replay_script({stock, adb, later});
    EXPECT_TRUE(tcl.starts_with("# Register writes from Lumaro")) << tcl;
    EXPECT_EQ(tcl.find("#!"), std::string::npos);
    const size_t first = tcl.find("mww 0x00000010 0x00000020\n");
    const size_t skipped = tcl.find("# left out, made through another connection: GPIO: gpio0a1 pull=pull_down\n");
    const size_t second = tcl.find("mww 0x00000014 0x00000020\n");
    ASSERT_NE(first, std::string::npos) << tcl;
    ASSERT_NE(skipped, std::string::npos) << tcl;
    ASSERT_NE(second, std::string::npos) << tcl;
    EXPECT_LT(first, skipped);
    EXPECT_LT(skipped, second);

    const std::string sh = replay_script({adb});
    EXPECT_TRUE(sh.starts_with("#!/system/bin/sh\n")) << sh;
    EXPECT_TRUE(sh.ends_with("io -4 0x10 0x20\n")) << sh;
}

}  // namespace
