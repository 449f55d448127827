// lumaro-cli export-dts against the simulated board of every sample chip,
// behind Debian's adb client; Debian's dtc must take every file it writes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "model/json.h"
#include "support/boardsim_fixture.h"
#include "support/dtc.h"
#include "support/program_dir.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::default_config;
using test::ProgramDir;


using test::cli;

// Puts status, standard output and standard error into one message, so a failed status check also
// shows what the tool printed.
std::string describe(const ToolRun& run) {
    return "status " + std::to_string(run.status) + "\nout: " + run.out + "\nerr: " + run.err;
}

// The board the build stages for a sample chip.
Json staged_board(const std::string& chip, const Json& patch = nullptr) {
    Json profile = Json::parse(std::ifstream(fs::path(LUMARO_BUILD_DIR) / "boards" / (chip + ".json")));
    // A merge patch goes in key by key, so a patch holding only "faults" leaves the rest of the
    // profile alone. A null patch must be skipped: merging it would replace the whole profile with
    // null.
    if (!patch.is_null()) profile.merge_patch(patch);
    return profile;
}

std::unique_ptr<ProgramDir> board_dir(const Json& profile) {
    auto dir = std::make_unique<ProgramDir>(default_config());
    dir->InstallBoard(profile);
    return dir;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliDts, EverySampleBoardGivesAFragmentDtcTakes) {
    // Each literal becomes a std::string here, which the later chip + "_pinstate.dtsi" needs; two
    // C strings cannot be added.
    for (const std::string chip : {"HV1100", "HV2200", "HV2200S", "HV5100"}) {
        SCOPED_TRACE(chip);
        auto dir = board_dir(staged_board(chip));
        TempDir out;
        const fs::path file = out.path() / (chip + "_pinstate.dtsi");
        ToolRun run = cli(*dir, {"export-dts", "--chip", chip, file.string()});
        // ASSERT returns from the whole test, so a chip that fails here also keeps the chips after
        // it from running.
        ASSERT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.err, "");
        std::smatch counts;
        // regex_match has to cover all of the output, so anything printed besides this one line
        // fails. "Wrote a.dtsi: 1 group, 2 pins" gives counts[1] "a.dtsi" and counts[2] "1". The
        // matches point into run.out, so run must outlive counts.
        ASSERT_TRUE(std::regex_match(run.out, counts, std::regex("Wrote (.*): ([0-9]+) groups?, ([0-9]+) pins?\n")))
            << run.out;
        EXPECT_EQ(counts[1], file.string());
        // Every sample board boots with its debug UART and its storage routed.
        EXPECT_GE(std::stoi(counts[2]), 1);

        const std::string text = read_text_file(file);
        EXPECT_TRUE(has(text, " * Chip:  " + chip + "\n")) << text;
        EXPECT_TRUE(has(text, " * Board: adb " + dir->Board()->serial() + "\n")) << text;
        EXPECT_TRUE(has(text, " * Tool:  Lumaro v9.9\n"));
        // The time differs from run to run, so only its shape is checked, with the closing Z for
        // UTC.
        EXPECT_TRUE(std::regex_search(text, std::regex(" \\* Read:  20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]Z\n")));
        EXPECT_TRUE(has(text, "\n&pinctrl {\n"));
        EXPECT_FALSE(has(text, "could not be read")) << text;

        const ToolRun dtc = compile_pinctrl_file(file);
        EXPECT_EQ(dtc.status, 0) << dtc.err;
        // dtc can exit with 0 and still print warnings; requiring empty standard error rules those
        // out too.
        EXPECT_EQ(dtc.err, "");
    }
}

TEST(CliDts, APadChangedOnTheBoardShowsInTheFragment) {
    auto dir = board_dir(staged_board("HV2200"));
    TempDir out;
    const fs::path file = out.path() / "board.dtsi";
    ToolRun before = cli(*dir, {"export-dts", "--chip", "HV2200", file.string()});
    ASSERT_EQ(before.status, 0) << describe(before);
    // Both pins have the same settings at first, so they share one pins list with no subnodes. The
    // text stops after the pull-up, leaving whatever follows in the node unchecked.
    const std::string uart2 = "\tuart2_pins: uart2-pins {\n\t\tpins = \"gpio1b2\", \"gpio1b3\";\n"
                              "\t\tfunction = \"uart2\";\n\t\tbias-pull-up;\n";
    EXPECT_TRUE(has(read_text_file(file), uart2)) << read_text_file(file);
    // With no gpio-state node before the writes, the one found later must come from them.
    EXPECT_FALSE(has(read_text_file(file), "gpio-state"));

    // Behind our back, through the board's own shell: gpio1b2 (UART2_TX)
    // pulled down, gpio0a0 made an output driving high.
    BoardSim* board = dir->Board();
    for (const char* command : {"io -4 0xf4238124 0x00300020", "io -4 0xf4300008 0x00010001",
                                "io -4 0xf4300000 0x00010001"}) {
        ToolRun change = board->adb({"-s", board->serial(), "shell", command});
        ASSERT_EQ(change.status, 0) << change.err;
    }
    // The same path is used again, so this export has to replace the first fragment. With --json,
    // standard output is parsed as a JSON document.
    ToolRun after = cli(*dir, {"--json", "export-dts", "--chip", "HV2200", file.string()});
    ASSERT_EQ(after.status, 0) << describe(after);
    const Json doc = Json::parse(after.out);
    EXPECT_EQ(doc.at("file"), file.string());
    EXPECT_EQ(doc.at("groups"), 3);
    EXPECT_EQ(doc.at("unread"), 0);
    const std::string text = read_text_file(file);
    // This text runs to the closing brace, so an extra pin or property in the node would fail it.
    EXPECT_TRUE(has(text, "\tgpio_state: gpio-state {\n\t\tpins = \"gpio0a0\";\n\t\tfunction = \"gpio\";\n"
                          "\t\tbias-pull-up;\n\t\tinput-schmitt-disable;\n\t\tdrive-strength = <8>;\n"
                          "\t\toutput-high;\n\t};\n"))
        << text;
    // UART2's pins differ now: one subnode each.
    EXPECT_TRUE(has(text, "\tuart2_pins: uart2-pins {\n\t\tpins-1 {\n\t\t\tpins = \"gpio1b2\";\n"
                          "\t\t\tfunction = \"uart2\";\n\t\t\tbias-pull-down;\n"))
        << text;
    // gpio1b3 was not touched and keeps its pull-up, now in a subnode of its own.
    EXPECT_TRUE(has(text, "\t\tpins-2 {\n\t\t\tpins = \"gpio1b3\";\n\t\t\tfunction = \"uart2\";\n\t\t\tbias-pull-up;\n"))
        << text;
    const ToolRun dtc = compile_pinctrl_file(file);
    EXPECT_EQ(dtc.status, 0) << dtc.err;
    EXPECT_EQ(dtc.err, "");
}

// A board that stops answering partway: exit status 1 with the cause, and
// the file that was there before is left as it was.
TEST(CliDts, ABoardThatStopsAnsweringWritesNothing) {
    struct Case {
        int commands;          // the board answers this many commands, then drops
        std::string failure;   // standard error starts with
    } cases[] = {
        {1, "Failed to read IOmux: "},
        // Past the IOMUX registers, in the GPIOs' pads.
        {60, "Failed to read the GPIOs: gpio1c0    get iomux    cmd=io -l 4 0xf4230030    exception!!!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        // The nested braces build an object such as {"faults": {"die_after_commands": 60}}, merged
        // over the staged profile.
        auto dir = board_dir(staged_board("HV2200", {{"faults", {{"die_after_commands", c.commands}}}}));
        TempDir out;
        const fs::path file = out.path() / "board.dtsi";
        // Known contents put there first make both an overwrite and a deletion show up.
        write_text_file(file, "/* kept */\n");
        ToolRun run = cli(*dir, {"export-dts", "--chip", "HV2200", file.string()});
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_NE(run.err.find(c.failure), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_text_file(file), "/* kept */\n");
        // Exactly one entry may remain: a temporary file left beside board.dtsi would make it two.
        EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
    }
}

TEST(CliDts, HelpAndUsage) {
    // No board is installed for this test; it covers only help and command line errors, which exit
    // with 2 where a failed read exits with 1.
    ProgramDir dir(default_config());
    ToolRun help = cli(dir, {"--help"});
    EXPECT_TRUE(has(help.out, "\n  export-dts OUT.dtsi ")) << help.out;
    ToolRun one = cli(dir, {"export-dts", "--help"});
    EXPECT_EQ(one.status, 0);
    // rfind from position 0 can match only at the very start, so this is a prefix test; text
    // before "Usage:" would give npos.
    EXPECT_EQ(one.out.rfind("Usage: lumaro-cli [OPTIONS] export-dts --chip C OUT.dtsi\n", 0), 0u) << one.out;
    ToolRun no_chip = cli(dir, {"export-dts", "x.dtsi"});
    EXPECT_EQ(no_chip.status, 2);
    EXPECT_TRUE(has(no_chip.err, "export-dts needs --chip C")) << no_chip.err;
    // Chip and output file are both given, unlike in the call above, which leaves --force as the
    // argument to refuse.
    ToolRun forced = cli(dir, {"export-dts", "--chip", "HV2200", "--force", "x.dtsi"});
    EXPECT_EQ(forced.status, 2);
}

}  // namespace
}  // namespace lumaro
