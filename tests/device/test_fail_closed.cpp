// Every guard before a write, driven through lumaro-cli against the
// simulated board behind Debian's adb (or as the debugger server): when it
// fits the write goes ahead; when it contradicts, or cannot tell, nothing
// is written without --force. A reply that came whole but late is used.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/chip_file.h"
#include "model/log.h"
#include "support/boardsim_fixture.h"
#include "support/hvt300_board.h"
#include "support/loopback.h"
#include "support/program_dir.h"
#include "support/run_tool.h"

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using test::cli;
using test::ProgramDir;

std::string describe(const ToolRun& run) {
    return "status " + std::to_string(run.status) + "\nout: " + run.out + "\nerr: " + run.err;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The HV2200 sample board with its sample chips; over the debugger, its
// server on a free port of the test's.
struct Bench {
    explicit Bench(const Json& patch, bool ocd = false) : port(ocd ? free_loopback_port() : 0) {
        Json profile = hv2200_board(patch);
        if (ocd) profile["ocd_port"] = port;
        dir = std::make_unique<ProgramDir>(test::default_config());
        dir->InstallBoard(profile);
    }
    ToolRun run(std::vector<std::string> args) const {
        if (port) args.insert(args.begin(), {"--device", "openocd", "--ocd-port", std::to_string(port)});
        return cli(*dir, args);
    }
    fs::path journal() const { return dated_log_file(dir->path(), "writes"); }
    std::string journal_text() const { return fs::exists(journal()) ? read_text_file(journal()) : std::string(); }

    uint16_t port;
    std::unique_ptr<ProgramDir> dir;
};

const std::vector<std::string> kVsel18{"gpio", "--chip", "HV2200", "gpio1a0", "--set", "vsel=1.8V"};
const std::vector<std::string> kVsel33{"gpio", "--chip", "HV2200", "gpio1a0", "--set", "vsel=3.3V"};
// A12 (gpio1b2) carries UART2_TX; the word makes it a GPIO.
const std::vector<std::string> kRemuxA12{"write", "--chip", "HV2200", "0xf4230028", "0x0f000000"};
constexpr uint32_t kVselRegister = 0xf4180140;
constexpr uint32_t kA12Register = 0xf4230028;

struct Case {
    const char* what;
    Json patch;
    std::vector<std::string> args;
    std::string refusal = {};  // a part of standard error when refused; empty: the write goes ahead
    std::string also = {};     // another part of standard error either way
    uint32_t address = 0;  // the register written, when known
    bool ocd = false;
};

// Refused: exit 1, nothing sent (no journal entry, the register as it was),
// and --force writes it with the doubt on record. Going ahead: exit 0.
void expect_guard(const Case& c) {
    SCOPED_TRACE(c.what);
    Bench bench(c.patch, c.ocd);
    const uint32_t before = c.address ? bench.dir->ReadRegister(c.address) : 0;
    ToolRun run = bench.run(c.args);
    if (!c.also.empty()) {
        EXPECT_TRUE(has(run.err, c.also)) << run.err;
    }
    if (c.refusal.empty()) {
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_TRUE(has(bench.journal_text(), "(sent as write ")) << bench.journal_text();
        return;
    }
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_TRUE(has(run.err, c.refusal)) << run.err;
    EXPECT_EQ(bench.journal_text(), "");
    if (c.address) {
        EXPECT_EQ(bench.dir->ReadRegister(c.address), before);
    }

    std::vector<std::string> forced = c.args;
    forced.push_back("--force");
    ToolRun written = bench.run(forced);
    EXPECT_EQ(written.status, 0) << describe(written);
    EXPECT_TRUE(has(written.err, "Warning: ")) << written.err;
    EXPECT_TRUE(has(bench.journal_text(), "# forced past: ")) << bench.journal_text();
    if (c.address) {
        EXPECT_NE(bench.dir->ReadRegister(c.address), before);
    }
}

const Json kNoClaimsOnBank1 = {
    {"pin_claims", {{{"pin", "gpio0a1"}, {"gpio_owner", "gpio0:1"}}}},
    {"pinctrl_failing", {{{"controller", "pinctrl-gpio1"}, {"error", "Invalid argument"}}}},
};

TEST(FailClosed, EveryGuardFitsContradictsOrCannotTell) {
    const Case cases[] = {
        // The board's identity.
        {"another chip's board", nullptr, {"gpio", "--chip", "HV1100", "gpio0a0", "--set", "pull=up"},
         "This board is not HV1100"},
        {"a board without a device tree", {{"compatible", nullptr}}, kVsel33,
         "The board's identity cannot be told: it has no /proc/device-tree/compatible"},
        {"another chip's identity register, unmapped on this silicon",
         {{"faults", {{"unmapped", Json::array({"0x20100ff0"})}}}},
         {"gpio", "--chip", "HV1100", "gpio0a0", "--set", "pull=down"},
         "The board's identity cannot be told: its identity register 0x20100ff0 could not be read",
         "",
         0,
         true},
        // Vsel against the supplies.
        {"a supply that contradicts", nullptr, kVsel18, "its supply ldo3_vccio1_s0 is 3300mV", "", kVselRegister},
        {"a supply that fits", nullptr, kVsel33, ""},
        {"a summary the board will not give", {{"summary_format", "unreadable"}}, kVsel33,
         "Setting gpio1a0's Vsel to 3.3V sets the whole vccio1 domain (16 GPIOs, gpio1a0 to gpio1b7), but its supply "
         "cannot be told (cat: /sys/kernel/debug/regulator/regulator_summary: Permission denied)"},
        {"an old board's prompt in front of the summary's header",
         {{"terminal", true}, {"prompt_prefix", "hv2200_evb:/ "}, {"faults", {{"prompt_on_reply_line", true}}}},
         kVsel18, "its supply ldo3_vccio1_s0 is 3300mV", "", kVselRegister},
        {"a summary of more than ten thousand rows", {{"faults", {{"summary_extra_rows", 10001}}}}, kVsel18,
         "its supply ldo3_vccio1_s0 is 3300mV", "", kVselRegister},
        {"no summary over the debugger", nullptr, kVsel33, "its supply cannot be told (the board gives no regulator summary)",
         "", 0, true},
        // The kernel's claims.
        {"a controller whose claims file fails", kNoClaimsOnBank1, kRemuxA12,
         "Whether the kernel has claimed A12 (gpio1b2) cannot be told (no answer: the claims of "
         "/sys/kernel/debug/pinctrl/pinctrl-gpio1/pinmux-pins: Invalid argument)",
         "", kA12Register},
        {"bytes that are no claims file", {{"pin_claims", Json::array()}, {"pinmux_pins_text", "\x7f" "ELF\x01\x02 garbage\n\x03\n"}},
         kRemuxA12, "Whether the kernel has claimed A12 (gpio1b2) cannot be told", "", kA12Register},
        {"a board without debugfs", nullptr, kRemuxA12, "",
         "Note: the kernel's pin claims were not checked: the board shows none (", kA12Register},
    };
    for (const Case& c : cases) expect_guard(c);
}

// A reply that came whole but after its deadline is the board's answer all
// the same, said to be late; these wait out the deadline.
TEST(FailClosed, LateIdentityIsUsed) {
    expect_guard({"compatible strings after 8.5 s", {{"faults", {{"compatible_delay_ms", 8500}}}},
                  {"gpio", "--chip", "HV1100", "gpio0a0", "--set", "pull=up"}, "This board is not HV1100",
                  "Warning: the board's identity answered after "});
}

TEST(FailClosed, LateSummaryIsUsed) {
    expect_guard({"the regulator summary after 9 s", {{"faults", {{"summary_stall_ms", 9000}}}}, kVsel18,
                  "its supply ldo3_vccio1_s0 is 3300mV", "Warning: the regulator summary answered after ",
                  kVselRegister});
}

// Two domains wired to one select field: a write to one sets both, and the
// question names the one whose supply disagrees.
TEST(FailClosed, VselChecksEveryDomainItsFieldReaches) {
    Json chip = Json::parse(std::ifstream(fs::path(LUMARO_BUILD_DIR) / "chips" / "HV2200.json"));
    Json& op = chip["gpio_op_data"];
    for (const Json& gpio : chip["power_domain"]["vccio3"]["gpio"]) {
        op["gpio_power_18v"][gpio.get<std::string>()] = op["gpio_power_18v"]["gpio1a0"];
        op["gpio_power_33v"][gpio.get<std::string>()] = op["gpio_power_33v"]["gpio1a0"];
    }
    chip["chip"] = "HV2200W";
    Bench bench(nullptr);
    bench.dir->AddChipJson(chip, "HV2200W.jst");
    ToolRun run = bench.run({"gpio", "--chip", "HV2200W", "gpio1a0", "--set", "vsel=3.3V", "--force"});
    EXPECT_EQ(run.status, 0) << describe(run);
    // vccio1 is fed 3.3 V and fits; vccio3 is fed 1.8 V.
    EXPECT_TRUE(has(run.err, "sets the whole vccio1 domain (16 GPIOs, gpio1a0 to gpio1b7) and the whole vccio3 domain"))
        << run.err;
    EXPECT_TRUE(has(run.err, "which share one select field. vccio3: its supply ldo4_vccio3_s0 is 1800mV.")) << run.err;
    EXPECT_FALSE(has(run.err, "vccio1: its supply")) << run.err;
}

// A write is on record before it goes out; its outcome follows, whatever it is.
TEST(FailClosed, EveryWriteThatLeftIsJournalled) {
    struct Way {
        const char* what;
        Json patch;
        bool ocd;
        std::string outcome;
    } ways[] = {
        {"an answer 0.7 s late", {{"faults", {{"write_delay_ms", 700}}}}, false,
         "no answer: the board may hold the new value (write timeout: answered after "},
        {"a board that drops off after taking the write", {{"faults", {{"drop_after_write", true}}}}, false,
         "no answer: the board may hold the new value ("},
        {"an mww answered after 6 s", {{"faults", {{"write_delay_ms", 6000}}}}, true,
         "no answer: the board may hold the new value (write fail: "},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        Bench bench(w.patch, w.ocd);
        ToolRun run = bench.run({"write", "--chip", "HV2200", "0xfd5f8000", "0xffff0001"});
        EXPECT_EQ(run.status, 1) << describe(run);
        const std::vector<std::string> lines = lines_of(bench.journal_text());
        ASSERT_EQ(lines.size(), 3u) << bench.journal_text() << describe(run);
        EXPECT_TRUE(has(lines[0], "lumaro-cli: write 0xffff0001  (sent as write ")) << lines[0];
        const std::string id = lines[0].substr(lines[0].rfind(' ') + 1, lines[0].size() - lines[0].rfind(' ') - 2);
        EXPECT_TRUE(lines[1].ends_with("0xfd5f8000 0xffff0001")) << lines[1];
        EXPECT_TRUE(lines[2].starts_with("# write " + id + ": " + w.outcome)) << lines[2];
        // The board took it.
        EXPECT_EQ(bench.dir->ReadRegister(0xfd5f8000) & 0xffff, 0x0001u);
    }
}

// Board text reaches the terminal escaped: no title, no cleared screen.
TEST(FailClosed, BoardTextIsShownEscaped) {
    Bench bench(Json{{"compatible", {"evil\x1b]0;pwned\x07\x1b[2J", "halvorn,hv9900"}}});
    ToolRun run = bench.run({"read-iomux", "--chip", "HV2200"});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_FALSE(has(run.err, "\x1b")) << run.err;
    EXPECT_TRUE(has(run.err, "evil\\x1b]0;pwned\\x07\\x1b[2J")) << run.err;
}

// An io row that holds fewer bytes than were asked for is no word.
TEST(FailClosed, ShortIoRowIsAReadFailure) {
    Bench bench(Json{{"faults", {{"short_io_rows", true}}}});
    ToolRun run = bench.run({"read", "0xfd5f8000"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_TRUE(has(run.err, "the reply holds 4 digits where 4 bytes need 8")) << run.err;
    EXPECT_EQ(run.out, "");
}

// An old board's terminal: the compatible strings come after the prompt and
// the echo, and the most specific one still matches.
TEST(FailClosed, OldBoardsIdentityMatches) {
    for (bool late_prompt : {false, true}) {
        SCOPED_TRACE(late_prompt ? "prompt in front of the reply" : "prompt before the echo");
        Bench bench(Json{{"terminal", true},
                     {"prompt_prefix", "hv2200_evb:/ "},
                     {"compatible", {"halvorn,hv2200", "halvorn,soc"}},
                     {"faults", {{"prompt_on_reply_line", late_prompt}}}});
        ToolRun run = bench.run({"--json", "write", "--chip", "HV2200", "0xfd5f8000", "0xffff0001"});
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.err, "");
        // A board that fits its description needs no record of doubt.
        EXPECT_FALSE(Json::parse(run.out).contains("board")) << run.out;
    }
}

// Reads and snapshots taken with another chip's description say so in
// their records.
TEST(FailClosed, ReadsRecordTheBoardAndTheMismatch) {
    Bench bench(nullptr);
    ToolRun read = bench.run({"--json", "read-iomux", "--chip", "HV1100"});
    ASSERT_EQ(read.status, 0) << describe(read);
    const Json board = Json::parse(read.out).at("board");
    EXPECT_EQ(board.at("identity"), "mismatch");
    EXPECT_EQ(board.at("compatible"), Json({"halvorn,hv2200-evb", "halvorn,hv2200"}));
    EXPECT_TRUE(has(board.at("problem").get<std::string>(), "This board is not HV1100")) << board;

    const fs::path file = bench.dir->path() / "hv1100.json";
    ToolRun save = bench.run({"snapshot", "save", "--chip", "HV1100", file.string()});
    ASSERT_EQ(save.status, 0) << describe(save);
    const Json saved = Json::parse(read_text_file(file));
    EXPECT_EQ(saved.at("board").at("identity"), "mismatch");
    EXPECT_EQ(saved.at("board").at("name"), "adb " + bench.dir->Board()->serial());
}

}  // namespace
}  // namespace lumaro
