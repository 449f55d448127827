// The write journal's lines and the replay script built from them.
#include <gtest/gtest.h>

#include "device/write_journal.h"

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
                   0xf4230028,            0x0f001100, 0x1100u};
    EXPECT_EQ(journal_text(e),
              "# 2026-12-15 12:34:56  HV2200  Pin: UART2_TX_M0 on A12  (read back 0x00001100)\n"
              "io -4 0xf4230028 0xf001100\n");
    e.read_back.reset();
    e.chip.clear();
    EXPECT_EQ(journal_text(e),
              "# 2026-12-15 12:34:56  -  Pin: UART2_TX_M0 on A12  (not read back)\nio -4 0xf4230028 0xf001100\n");
}

TEST(WriteJournal, ScriptKeepsTheOrderAndOneForm) {
    const JournalEntry stock{"t1", "HV2200", "GPIO", "gpio0a1 pull=pull_up", ReplayForm::OcdStock, 0x10, 0x20, 0x20u};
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
