// lumaro-cli as a script runs it: a child process of its own against the
// simulated board, behind Debian's adb client or as the debugger server (on
// a free port of the test's, given with the tests' --ocd-port). Its standard
// output, standard error and exit status are what is checked; --json output
// is read back with a JSON parser.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "model/chip_file.h"
#include "model/log.h"
#include "support/boardsim_fixture.h"
#include "support/hvt300_board.h"
#include "support/ocd_fixture.h"
#include "support/program_dir.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::default_config;
using test::ProgramDir;

// The executable itself, for the runs that cli() cannot make: a program directory that is not a
// ProgramDir, a command line handed to bash for completion, or a start from inside another program
// such as unshare. Other runs go through cli(), which takes the ProgramDir and the arguments.
const fs::path kCli = fs::path(LUMARO_APP_DIR) / "lumaro-cli";

using test::cli;

// Splits at newlines and drops them, so a last line with or without its newline gives the same
// result, and empty text gives no lines at all. Blank lines inside are kept: "a\n\nb\n" gives "a",
// "" and "b". A test that cares about the final newline has to compare the raw output instead.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The document on standard output; a parse failure fails the test.
Json json_of(const ToolRun& run) {
    // The third argument turns exceptions off, so text that is not JSON comes back as a discarded
    // value. The check below is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value; the caller therefore goes on with the discarded document, and its later
    // lookups fail as well.
    Json doc = Json::parse(run.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << run.out;
    return doc;
}

// Searching backwards from position 0 can match at the very start and nowhere else, so a long
// output is not scanned through. An empty head matches any text.
bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// The message added to a status check: a wrong exit status alone says little about a child
// process, so both of its output streams are shown beside it.
std::string describe(const ToolRun& run) {
    return "status " + std::to_string(run.status) + "\nout: " + run.out + "\nerr: " + run.err;
}

// Kept whole, with its final newline, because it is appended to a warning and the sum is compared
// with the complete standard error of a forced write to an IOMUX register.
const std::string kNoClaimsNote =
    "Note: the kernel's pin claims were not checked: the board shows none (/sys/kernel/debug/pinctrl/*/pinmux-pins: "
    "No such file or directory)\n";

// The expected text of read-iomux and check-iomux on the unchanged HVT300 board. The adb tests and
// the stock OpenOCD tests compare with the same lines, so both ways to the board must give the
// same report.
const std::vector<std::string>& kReadLines = hvt300_read_lines();
const std::vector<std::string>& kCheckLines = hvt300_check_lines();


// A program directory with the sample chips, HVT300 and the board.
std::unique_ptr<ProgramDir> board_dir(const Json& profile, const Json& config = default_config()) {
    // Held by pointer so that a test can end one simulated board with reset() before it starts the
    // next. Two live boards would both be listed by adb, and a command without --serial would then
    // be refused for having to choose between them.
    auto dir = std::make_unique<ProgramDir>(config);
    dir->AddChip(fs::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
    dir->InstallBoard(profile);
    return dir;
}

// ---------------------------------------------------------------- no board

TEST(Cli, HelpForTheProgramAndEachCommand) {
    ProgramDir dir(default_config());
    ToolRun help = cli(dir, {"--help"});
    ASSERT_EQ(help.status, 0) << describe(help);
    // pins is not in this list: its entry carries an operand, "pins [TEXT]", and is checked
    // together with its usage line at the end of the pins test.
    const std::vector<std::string> commands{"chips",      "devices",     "read", "write",      "read-iomux",
                                            "check-iomux", "gpio",       "power-tree", "snapshot", "export-gpio"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // The newline, the two spaces in front and the space behind tie the match to a whole entry
        // of the command list. Without the last space "read" would be found in the entry of
        // "read-iomux" even if its own were gone.
        EXPECT_NE(help.out.find("\n  " + command + " "), std::string::npos) << help.out;
        ToolRun one = cli(dir, {command, "--help"});
        EXPECT_EQ(one.status, 0);
        EXPECT_TRUE(starts_with(one.out, "Usage: lumaro-cli [OPTIONS] " + command)) << one.out;
        EXPECT_EQ(one.err, "");
    }
}

// Every case runs against a directory without a board, so status 2 also shows that the command
// line is judged before a connection is tried. Status 1 is what other tests expect when a
// well-formed command fails, and a script can tell the two apart.
TEST(Cli, UsageErrorsExitTwoAndSayWhat) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no command given"},
        {{"reboot"}, "unknown command 'reboot'"},
        {{"chips", "--verbose"}, "unknown option '--verbose'"},
        {{"chips", "extra"}, "chips takes no operands, not 'extra'"},
        {{"chips", "--chip", "HVT300"}, "chips takes no --chip"},
        {{"read"}, "read needs ADDR"},
        {{"read", "0xfd5f80zz"}, "ADDR is a 32-bit number (0x... or decimal), not '0xfd5f80zz'"},
        {{"write", "0xfd5f8000", "0x1ffffffff"}, "VALUE is a 32-bit number"},
        {{"read-iomux"}, "read-iomux needs --chip C"},
        {{"gpio", "--chip", "HVT300"}, "gpio needs NAME"},
        {{"gpio", "--chip", "HVT300", "gpio0a1", "--set", "pull"}, "--set takes KEY=VALUE, not 'pull'"},
        {{"gpio", "--chip", "HVT300", "gpio0a1", "--set", "colour=red"}, "--set key is pull, ds, schmitt"},
        {{"gpio", "--chip", "HVT300", "gpio0a1", "--set", "pull=up", "--set", "pull=down"}, "--set pull given twice"},
        {{"read", "0x0", "--set", "pull=up"}, "read takes no --set"},
        {{"read", "0x0", "--device", "jtag"}, "--device is adb or openocd, not 'jtag'"},
        {{"read", "0x0", "--ocd-port", "70000"}, "--ocd-port needs a port number"},
        {{"read", "0x0", "--serial"}, "--serial needs a value"},
        {{"chips", "--json=yes"}, "--json takes no value"},
        {{"gpio", "--chip", "HVT300", "--all", "gpio0a1"}, "gpio --all takes no NAME, not 'gpio0a1'"},
        {{"gpio", "--chip", "HVT300", "--all", "--set", "pull=up"}, "gpio --all only reads: it takes no --set"},
        {{"gpio", "--chip", "HVT300", "--all", "--force"}, "gpio --all writes nothing: it takes no --force"},
        {{"gpio", "--all"}, "gpio needs --chip C"},
        {{"read-iomux", "--chip", "HVT300", "--all"}, "read-iomux takes no --all"},
    };
    ProgramDir dir(default_config());
    for (const auto& c : cases) {
        // Each case runs twice. Standard error carries the message both times; with --json the
        // same message must also be the "error" of the document on standard output, while without
        // it standard output stays empty.
        for (bool json : {false, true}) {
            std::vector<std::string> args = c.args;
            // --json goes in front because some cases end in an option that lacks its value. Put
            // behind "read 0x0 --serial", it could be taken as the serial and the case would no
            // longer test what it says.
            if (json) args.insert(args.begin(), "--json");
            SCOPED_TRACE(::testing::PrintToString(args));
            ToolRun run = cli(dir, args);
            EXPECT_EQ(run.status, 2) << describe(run);
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            if (json) {
                // value() gives an empty string when the document has no "error", so a missing key
                // shows up as text not found instead of as an exception.
                EXPECT_NE(json_of(run).value("error", "").find(c.says), std::string::npos) << run.out;
            } else {
                EXPECT_EQ(run.out, "");
            }
        }
    }
}

// Three ways for the directory to be unusable, told apart by the system's own words: a path that
// does not exist, a path that is a file, and a folder without config.json. In the last case the
// message names the missing file and not the folder.
TEST(Cli, ProgramDirectoryThatCannotBeUsedIsNamedWithTheReason) {
    TempDir empty;
    // The program's own executable serves as the path that exists but is no directory, so nothing
    // has to be created for that case.
    const std::string file = (fs::path(LUMARO_APP_DIR) / "lumaro-cli").string();
    struct Case {
        std::string dir;
        std::string err;
    } cases[] = {
        {"/nonexistent/lumaro", "Unusable program directory: /nonexistent/lumaro: No such file or directory\n"},
        {file, "Unusable program directory: " + file + ": Not a directory\n"},
        {empty.path().string(),
         "Unusable program directory: " + empty.path().string() + "/config.json: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        // Run without cli(), which would take a ProgramDir and so a directory that can be used.
        // chips needs no board, which leaves the directory as the one thing that can go wrong
        // here.
        ToolRun run = run_tool(kCli, {"--program-dir", c.dir, "chips"}, {}, 60s);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

// The bash completion, run by bash itself as readline would call it: the
// words so far (the last one being completed) and what it offers.
TEST(Cli, BashCompletionOffersCommandsNamesAndValues) {
    ProgramDir dir(default_config());
    // These three words stand before each case's own, so the completion has to skip an option and
    // its value before it finds the command. For the case "sn" bash sees the program,
    // --program-dir, the directory and "sn": four words, with the last, index 3, being completed.
    const std::string program = kCli.string() + " --program-dir " + dir.path().string();
    struct Case {
        std::string words;  // after the program; "=" separate, as readline splits them
        std::string offered;
    } cases[] = {
        {"sn", "snapshot"},
        {"snapshot ''", "diff save"},
        {"--chip HV22", "HV2200 HV2200S"},
        {"gpio --chip HV2200 gpio1b", "gpio1b0 gpio1b1 gpio1b2 gpio1b3 gpio1b4 gpio1b5 gpio1b6 gpio1b7"},
        {"gpio --chip HV2200 gpio0a1 --set ''", "dir= ds= level= pull= schmitt= vsel="},
        {"gpio --chip HV2200 gpio0a1 --set pull = ''", "bus_keeper pull_down pull_none pull_up"},
        {"gpio --chip HV2200 gpio0a1 --set ds = 1", "12mA"},
        {"gpio --chip HV2200 gpio0a1 --set dir = ''", "input output"},
        {"write --f", "--force"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Does by hand what readline does before it calls a completion function: fills COMP_WORDS,
        // points COMP_CWORD at the last word, calls the function and reads COMPREPLY. A '' in a
        // case is an empty word to the shell, as after a typed space. Sorting under LC_ALL=C and
        // joining with spaces makes the result one line that does not depend on the order of the
        // offers or on the locale.
        const std::string script = "source '" + std::string(LUMARO_SOURCE_DIR) +
                                   "/scripts/lumaro-cli.bash-completion'\n"
                                   "COMP_WORDS=(" + program + " " + c.words + ")\n"
                                   "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                   "_lumaro_cli\n"
                                   "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd ' '\n";
        ToolRun run = run_tool("/bin/bash", {"-c", script}, {}, 60s);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.offered + "\n");
    }
}

TEST(Cli, ChipsInTheWindowsLoadOrder) {
    ProgramDir dir(default_config());
    dir.AddChip(fs::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
    // The expected names come from the loader itself and not from a typed list, so chips added to
    // the sample data do not break the test. What is checked is that the command prints them
    // unsorted and unfiltered, in the loader's order.
    const std::vector<std::string> names = load_chip_descriptions(dir.path() / "data", "kzu").names();
    // Guards the comparisons below: two empty lists would be equal, and a list of one or two names
    // would say little about order.
    ASSERT_GE(names.size(), 3u);

    ToolRun text = cli(dir, {"chips"});
    EXPECT_EQ(text.status, 0) << describe(text);
    EXPECT_EQ(lines_of(text.out), names);
    ToolRun json = cli(dir, {"chips", "--json"});
    EXPECT_EQ(json.status, 0) << describe(json);
    EXPECT_EQ(json_of(json), Json({{"chips", names}}));

    // Settings without LANGUAGE load no chip in the window either.
    Json config = default_config();
    config.erase("LANGUAGE");
    // Rewrites the settings in place. Each cli() call is a new process that reads them afresh, so
    // the next run already sees the change.
    dir.WriteConfig(config);
    ToolRun none = cli(dir, {"chips"});
    EXPECT_EQ(none.status, 0);
    // No chips is an empty list and not a failure: status 0 and no output. It becomes an error
    // when a command needs a chip by name, as in the run that follows.
    EXPECT_EQ(none.out, "");
    ToolRun missing = cli(dir, {"read-iomux", "--chip", "HVT300"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Failed to open project: no chip HVT300 (no chips loaded)\n");
}

TEST(Cli, ExportGpioWritesTheWorkbook) {
    ProgramDir dir(default_config());
    const fs::path out = dir.path() / "HV2200_GPIO.xlsx";
    ToolRun run = cli(dir, {"--json", "export-gpio", "--chip", "HV2200", out.string()});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(json_of(run), Json({{"workbook", out.string()}}));
    ASSERT_TRUE(fs::exists(out));
    // An .xlsx is a zip archive.
    std::ifstream in(out, std::ios::binary);
    // Zeroed first, so a workbook shorter than two bytes compares unequal to "PK" instead of
    // reading memory that was never set. The two bytes have no terminator, which is why the string
    // below is built with an explicit length.
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "PK");

    // The export starts from template.xlsx in the program directory. With it gone the command must
    // name the path it looked for, and must not leave an empty or partial workbook behind.
    fs::remove(dir.path() / "template.xlsx");
    ToolRun without = cli(dir, {"export-gpio", "--chip", "HV2200", (dir.path() / "other.xlsx").string()});
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.err, "Failed to export GPIO settings: no template at " + (dir.path() / "template.xlsx").string() + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "other.xlsx"));

    // The template is still missing here, yet the message is about the chip: the chip is looked up
    // first. The list of known chips behind the colon depends on the sample data, so just the
    // beginning is compared.
    ToolRun unknown = cli(dir, {"export-gpio", "--chip", "HV9999", (dir.path() / "x.xlsx").string()});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(starts_with(unknown.err, "Failed to open project: no chip HV9999 (chips: ")) << unknown.err;
}

// pins reads the chip description alone: this program directory has no board.
TEST(Cli, PinsFindsPinsByBallGpioNameOrFunction) {
    // balls_only has a different effect by status. With status 0 it reduces each printed row to
    // its first word before the comparison with out. With status 1 it makes err a beginning to
    // match instead of the whole text, for the message that goes on to list the known chips.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;  // whole lines, or the balls of the rows when `balls_only`
        std::string err;
        bool balls_only = false;
    } cases[] = {
        {{"--chip", "HV2200", "UART2_TX_M0"},
         0,
         {"Pin  IO Number  Matched      Functions", "A12  gpio1b2    UART2_TX_M0  0:gpio1_b2 1:UART2_TX_M0"},
         ""},
        {{"--chip", "HV2200", "a12"},
         0,
         {"Pin  IO Number  Matched  Functions", "A12  gpio1b2    A12      0:gpio1_b2 1:UART2_TX_M0"},
         ""},
        {{"--chip", "HV2200", "gpio1b2"},
         0,
         {"Pin  IO Number  Matched  Functions", "A12  gpio1b2    gpio1b2  0:gpio1_b2 1:UART2_TX_M0"},
         ""},
        {{"--chip", "HV2200", "GPIO1_B2"},
         0,
         {"Pin  IO Number  Matched   Functions", "A12  gpio1b2    gpio1_b2  0:gpio1_b2 1:UART2_TX_M0"},
         ""},
        {{"--chip", "HV1100", "UART2_TX"},
         0,
         {"Pin  IO Number  Matched      Functions",
          "A3   gpio0b3    UART2_TX_M0  0:gpio0_b3 1:I2S0_MCLK_M1 2:UART1_RX_M1 3:UART2_TX_M0 4:PWM0_OUT_M0",
          "D3   gpio0b0    UART2_TX_M1  0:gpio0_b0 1:UART2_TX_M1",
          "F3   gpio0b6    UART2_TX_M2  0:gpio0_b6 1:I2S0_SDO0_M1 2:UART2_TX_M2 3:UART0_RX"},
         ""},
        {{"--chip", "HV2200", "^UART2_(TX|RX)"}, 0, {"A12", "E6", "F10", "H1"}, "", true},
        // Natural order: A2 before A16, a row of two letters after Y.
        {{"--chip", "HV5100", "^(AA10|AA2|B2|Y20|A16|Y11|A2)$"}, 0, {"A2", "A16", "B2", "Y11", "Y20", "AA2", "AA10"}, "", true},
        {{"--chip", "HV2200", "NO_SUCH_PIN"}, 1, {}, "No pin of HV2200 matches 'NO_SUCH_PIN'\n"},
        {{"--chip", "HV2200", "UART2_("},
         2,
         {},
         "lumaro-cli: 'UART2_(' is not a valid regular expression: missing closing parenthesis at its end\n"
         "Try 'lumaro-cli --help'.\n"},
        // The text is the command line's fault before the chip is looked for.
        {{"--chip", "HV9999", "[a-"},
         2,
         {},
         "lumaro-cli: '[a-' is not a valid regular expression: missing terminating ] for character class at its end\n"
         "Try 'lumaro-cli --help'.\n"},
        {{"--chip", "HV9999", "A1"}, 1, {}, "Failed to open project: no chip HV9999 (chips: ", true},
        {{"UART2_TX_M0"}, 2, {}, "lumaro-cli: pins needs --chip C\nTry 'lumaro-cli --help'.\n"},
        {{"--chip", "HV2200", "A1", "A2"}, 2, {}, "lumaro-cli: pins takes [TEXT], not 'A2'\nTry 'lumaro-cli --help'.\n"},
    };
    ProgramDir dir(default_config());
    for (const Case& c : cases) {
        std::vector<std::string> args{"pins"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        ToolRun run = cli(dir, args);
        EXPECT_EQ(run.status, c.status) << describe(run);
        if (c.status == 0 && c.balls_only) {
            std::vector<std::string> balls;
            // A row begins with its ball, so the text before the first space is enough: "A12
            // gpio1b2 ..." gives "A12" and the header gives "Pin". This lets the order of the rows
            // be checked without repeating column widths and functions.
            for (const std::string& line : lines_of(run.out)) balls.push_back(line.substr(0, line.find(' ')));
            // Both the front() and the begin() + 1 below need at least one element, so an empty
            // output has to stop the test here.
            ASSERT_FALSE(balls.empty());
            EXPECT_EQ(balls.front(), "Pin");
            EXPECT_EQ(std::vector<std::string>(balls.begin() + 1, balls.end()), c.out);
        } else {
            EXPECT_EQ(lines_of(run.out), c.out);
        }
        if (c.status == 1 && c.balls_only)
            EXPECT_TRUE(starts_with(run.err, c.err)) << run.err;
        else
            EXPECT_EQ(run.err, c.err);
    }

    // Without a text, every pin of the Pin page, with no Matched column.
    ToolRun all = cli(dir, {"pins", "--chip", "HV2200"});
    ASSERT_EQ(all.status, 0) << describe(all);
    const std::vector<std::string> rows = lines_of(all.out);
    // The fixed indexes below rely on this. A whole chip has far more pins than any of the
    // searches above returns, so the bound also catches a run that filtered when no text was
    // given.
    ASSERT_GT(rows.size(), 100u);
    EXPECT_EQ(rows[0], "Pin  IO Number  Functions");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "A12  gpio1b2    0:gpio1_b2 1:UART2_TX_M0"), rows.end());
    // The space is part of the match: "A1" alone would also accept A10 or A16 as the first row,
    // and the natural order would go unchecked.
    EXPECT_TRUE(starts_with(rows[1], "A1 ")) << rows[1];
    EXPECT_TRUE(starts_with(rows[2], "A2 ")) << rows[2];

    ToolRun json = cli(dir, {"pins", "--chip", "HV2200", "--json", "^UART2_TX"});
    ASSERT_EQ(json.status, 0) << describe(json);
    const Json doc = json_of(json);
    ASSERT_TRUE(doc.is_array()) << json.out;
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0], Json::parse(R"({"pin": "A12", "gpio": "gpio1b2",
        "functions": [{"mux": 0, "name": "gpio1_b2"}, {"mux": 1, "name": "UART2_TX_M0"}],
        "matched": ["UART2_TX_M0"]})"));
    EXPECT_EQ(doc[1]["pin"], "E6");
    ToolRun json_all = cli(dir, {"pins", "--chip", "HV2200", "--json"});
    EXPECT_EQ(json_all.status, 0) << describe(json_all);
    // The text has one header line above its rows and the JSON array has none, hence one element
    // fewer than lines. This ties the two forms together without a fixed pin count.
    EXPECT_EQ(json_of(json_all).size(), rows.size() - 1);
    // A search that finds nothing is status 1 with an error object, not an empty array with status
    // 0, so a script can test the exit status alone.
    ToolRun json_none = cli(dir, {"pins", "--chip", "HV2200", "--json", "NO_SUCH_PIN"});
    EXPECT_EQ(json_none.status, 1);
    EXPECT_EQ(json_of(json_none), Json({{"error", "No pin of HV2200 matches 'NO_SUCH_PIN'"}}));

    ToolRun help = cli(dir, {"--help"});
    EXPECT_NE(help.out.find("\n  pins [TEXT] "), std::string::npos) << help.out;
    ToolRun pins_help = cli(dir, {"pins", "--help"});
    EXPECT_TRUE(starts_with(pins_help.out, "Usage: lumaro-cli [OPTIONS] pins --chip C [TEXT]\n")) << pins_help.out;
}

// ---------------------------------------------------------------- through adb

TEST(Cli, DevicesListsEveryBoardWithItsState) {
    // The profile's B1 and B2 are not used in the checks below; the serials are asked from the
    // simulator, by index in the order the profile gives the boards.
    auto dir = board_dir(BoardSim::profile_with(
        {{"boards", {{{"serial", "B1"}, {"state", "device"}}, {{"serial", "B2"}, {"state", "unauthorized"}}}}}));
    BoardSim& board = *dir->Board();
    ToolRun json = cli(*dir, {"devices", "--json"});
    ASSERT_EQ(json.status, 0) << describe(json);
    Json listed = json_of(json).at("devices");
    // Looks a board up by serial, so neither the order of adb's list nor a further device in it
    // matters. A board that is missing gives a text that no state equals, and the failure then
    // reads as "not listed" instead of as an exception.
    auto state_of = [&](const std::string& serial) {
        for (const Json& b : listed)
            if (b.at("serial") == serial) return b.at("state").get<std::string>();
        return std::string("(not listed)");
    };
    EXPECT_EQ(state_of(board.serial(0)), "device");
    EXPECT_EQ(state_of(board.serial(1)), "unauthorized");

    ToolRun text = cli(*dir, {"devices"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(board.serial(1) + "  unauthorized\n"), std::string::npos) << text.out;
}

TEST(Cli, ReadAndWriteOneRegister) {
    auto dir = board_dir(BoardSim::default_profile());
    ToolRun read = cli(*dir, {"read", "0xfd5f8000"});
    ASSERT_EQ(read.status, 0) << describe(read);
    EXPECT_EQ(read.out, "0x12345678\n");
    EXPECT_EQ(read.err, "");

    // The upper half is the write-enable mask of the lower one.
    ToolRun write = cli(*dir, {"write", "0xfd5f8000", "0xffff0001"});
    ASSERT_EQ(write.status, 0) << describe(write);
    EXPECT_EQ(write.out, "");
    // The register held 0x12345678. In 0xffff0001 the upper half 0xffff lets all 16 lower bits
    // change, so the lower half becomes 0x0001, and the mask itself is not stored: the upper half
    // stays 0x1234.
    EXPECT_EQ(dir->ReadRegister(0xfd5f8000), 0x12340001u);

    // The address goes in as decimal, 4278190096, which the command must take as well as hex. In
    // the JSON both address and value are numbers, where the text form prints the value as eight
    // hex digits.
    ToolRun json = cli(*dir, {"--json", "read", std::to_string(0xff000010u)});
    ASSERT_EQ(json.status, 0) << describe(json);
    EXPECT_EQ(json_of(json), Json({{"address", 0xff000010u}, {"value", 0xa5}}));
}

TEST(Cli, ReadIomuxPrintsTheOutputLinesThenEachPinsFunction) {
    auto dir = board_dir(hvt300_board_profile());
    ToolRun text = cli(*dir, {"read-iomux", "--chip", "HVT300"});
    ASSERT_EQ(text.status, 0) << describe(text);
    std::vector<std::string> lines = lines_of(text.out);
    // Six output lines, one blank line, one header and six pins make 14, which is the six of
    // kReadLines plus 8. The exact count has to hold before the fixed indexes below are used.
    ASSERT_EQ(lines.size(), kReadLines.size() + 8) << text.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), kReadLines);
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "Pin  IO Number  Function");
    EXPECT_EQ(lines[8], "A1   gpio0a0    UART1_TX_M0");

    ToolRun json = cli(*dir, {"read-iomux", "--chip", "HVT300", "--json"});
    ASSERT_EQ(json.status, 0) << describe(json);
    Json doc = json_of(json);
    EXPECT_EQ(doc.at("registers"),
              Json({{"GRF_GPIO0A_IOMUX_L", 0x4302}, {"GRF_GPIO0B_IOMUX_L", 0x12}, {"GRF_GPIO0B_IOMUX_L2", 0x80}}));
    // The functions the window's Pin page shows as routed after the same read.
    const std::vector<std::pair<const char*, const char*>> functions{
        {"A1", "UART1_TX_M0"}, {"A2", "gpio0_a1"}, {"A3", "UART1_TX_M1"},
        {"A4", "I2C2_SCL_M0"}, {"B1", "UART1_CTS"}, {"B2", "SPI0_MISO"},
    };
    ASSERT_EQ(doc.at("pins").size(), functions.size());
    // Walks by index, so the order of the pins in the document is checked along with their
    // functions.
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const Json& pin = doc.at("pins")[i];
        EXPECT_EQ(pin.at("pin"), functions[i].first);
        EXPECT_EQ(pin.at("function"), functions[i].second);
        EXPECT_TRUE(pin.at("gpio").is_string());
    }

    // A field that selects no function of its pin: the pin has none.
    dir->Board()->write_profile(hvt300_board_profile({{"registers", {{"0xfd5f8008", "0x000000f2"}}}}));
    // The new register value 0x000000f2 has 0xf in bits 4 to 7. Index 5 is B2, the last pin of the
    // table above, and its function must be JSON null: the pin stays in the list, without an
    // invented name. The profile was replaced while the board was running, and this new process
    // reads the changed register.
    Json other = json_of(cli(*dir, {"read-iomux", "--chip", "HVT300", "--json"}));
    EXPECT_TRUE(other.at("pins")[5].at("function").is_null()) << other.at("pins")[5];
}

TEST(Cli, CheckIomuxReportsTheRoutedPeripherals) {
    auto dir = board_dir(hvt300_board_profile());
    ToolRun text = cli(*dir, {"check-iomux", "--chip", "HVT300"});
    ASSERT_EQ(text.status, 0) << describe(text);
    EXPECT_EQ(lines_of(text.out), kCheckLines);

    ToolRun json = cli(*dir, {"check-iomux", "--chip", "HVT300", "--json"});
    // Status 0 although one line of the report is red: a peripheral without a mode-select record
    // cannot be judged and does not count as a failure. Status 3 is kept for a real mismatch, as
    // in the second half of this test.
    ASSERT_EQ(json.status, 0) << describe(json);
    Json doc = json_of(json);
    ASSERT_EQ(doc.at("report").size(), kCheckLines.size());
    for (std::size_t i = 0; i < kCheckLines.size(); ++i) {
        EXPECT_EQ(doc.at("report")[i].at("text"), kCheckLines[i]);
        // The peripheral without a mode-select record is the red one.
        EXPECT_EQ(doc.at("report")[i].at("red"), i == 5);
    }
    EXPECT_EQ(doc.at("errors"), Json::array());

    // The board selects UART1's M2 while M1 is routed: a CI job's failure.
    dir.reset();
    auto other = board_dir(hvt300_board_profile({{"registers", {{"0xff000020", "0x00000020"}}}}));
    ToolRun mismatch = cli(*other, {"check-iomux", "--chip", "HVT300", "--json"});
    // Status 3 means the command worked and what it found is wrong, unlike 1 for a command that
    // failed and 2 for a bad command line. snapshot diff and power-tree with a chip use it in the
    // same way.
    ASSERT_EQ(mismatch.status, 3) << describe(mismatch);
    EXPECT_EQ(json_of(mismatch).at("report").at(0),
              Json::parse(R"({"text": "1.UART1: mode iomux is M2,but not selected", "red": true, "mismatch": true})"));
}

TEST(Cli, GpioReadsEverySettingAndWritesThoseGiven) {
    auto dir = board_dir(hv2200_board());
    // The name is given in the chip description's spelling, gpio0_a1, and the output answers with
    // gpio0a1: both forms name the same GPIO.
    ToolRun read = cli(*dir, {"gpio", "--chip", "HV2200", "gpio0_a1"});
    ASSERT_EQ(read.status, 0) << describe(read);
    std::vector<std::string> lines = lines_of(read.out);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "gpio0a1    get iomux    cmd=io -l 4 0xf41a0000    val=0");
    EXPECT_EQ(lines[4], "gpio0a1    get pull    cmd=io -l 4 0xf41a0100    val=1");
    EXPECT_NE(read.out.find("\npull     pull_up\n"), std::string::npos) << read.out;

    // Names and values are matched without regard to case: PULL_DOWN and 4ma come back below as
    // pull_down and 4mA, the spelling of the chip's own tables.
    ToolRun write = cli(*dir, {"gpio", "--chip", "HV2200", "gpio0a1", "--set", "pull=PULL_DOWN", "--set", "ds=4ma"});
    ASSERT_EQ(write.status, 0) << describe(write);
    // Both words carry the write mask in their upper half: 0x000c lets bits 2 and 3 change and
    // leaves the neighbouring GPIOs alone. In those bits 0x0008 is 2, pull_down, and 0x0004 is 1,
    // 4mA. After the blank line come the settings that were given and no others.
    EXPECT_EQ(lines_of(write.out),
              (std::vector<std::string>{"gpio0a1    set pull as pull_down    cmd=io -4 0xf41a0100 0xc0008",
                                        "gpio0a1    set drive strength as 4mA    cmd=io -4 0xf41a0200 0xc0004", "",
                                        "pull  pull_down", "ds    4mA"}));

    // A separate process reads the board again, so this shows what the registers hold and not what
    // the writing run believed. vsel is null because this GPIO has no voltage records; that alone
    // puts nothing into "errors".
    ToolRun back = cli(*dir, {"--json", "gpio", "--chip", "HV2200", "gpio0a1"});
    ASSERT_EQ(back.status, 0) << describe(back);
    EXPECT_EQ(json_of(back), Json::parse(R"({"gpio": "gpio0a1",
        "settings": {"mux": "1", "pull": "pull_down", "ds": "4mA", "schmitt": "noschmitt", "dir": "input",
                     "level": "low", "vsel": null, "input": "High"},
        "errors": []})"));

    // These are status 1 and not 2: whether a GPIO exists and which strengths it offers is known
    // only from the chip's data, after the command line has been accepted. A key that no GPIO has,
    // such as colour, is a usage error instead.
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"gpio", "--chip", "HV2200", "gpio9z9"}, "No such GPIO: gpio9z9 is not a GPIO of HV2200\n"},
        {{"gpio", "--chip", "HV2200", "gpio0a1", "--set", "ds=3mA"},
         "Invalid ds value: 3mA (gpio0a1 offers 2mA, 4mA, 8mA, 12mA)\n"},
    };
    for (const auto& r : refused) {
        ToolRun run = cli(*dir, r.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, r.err);
    }
    // This GPIO has no voltage records, though the chip can select voltages.
    ToolRun vsel = cli(*dir, {"--json", "gpio", "--chip", "HV2200", "gpio0a1", "--set", "vsel=1.8V"});
    EXPECT_EQ(vsel.status, 1);
    EXPECT_EQ(vsel.err, "Modify failed: gpio0a1    set vsel failed    data is not existed\n"
                        "gpio0a1 vsel: its IO domain sets its voltage by itself: HV2200 has no voltage-select "
                        "register for gpio0a1\n");
    // The JSON keeps the fixed one-line form of the failure, while the longer explanation of the
    // cause stands on standard error after it.
    EXPECT_EQ(json_of(vsel).at("errors"), Json::array({"gpio0a1    set vsel failed    data is not existed"}));
}

// gpio --all: a row per GPIO with the ball and the function the board's
// IOMUX selects, the same settings as reading the GPIO alone, and a pad that
// someone changes on the board shows in the next run.
TEST(Cli, GpioAllPrintsEveryGpioAsARow) {
    auto dir = board_dir(hv2200_board());
    ToolRun text = cli(*dir, {"gpio", "--chip", "HV2200", "--all"});
    ASSERT_EQ(text.status, 0) << describe(text);
    EXPECT_EQ(text.err, "");
    const std::vector<std::string> lines = lines_of(text.out);
    // One header line and one row for each of the chip's 122 GPIOs. The JSON form below has 122
    // objects, as it needs no header.
    ASSERT_EQ(lines.size(), 1u + 122u) << text.out;
    // Splits on any run of spaces, so column widths do not matter. An empty cell leaves no trace
    // in the result and the words after it would move up, so this suits rows whose ten columns are
    // all filled, like gpio1b2 on this board.
    auto words = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream in(line);
        for (std::string w; in >> w;) out.push_back(w);
        return out;
    };
    EXPECT_EQ(words(lines[0]), (std::vector<std::string>{"GPIO", "Ball", "Function", "Pull", "Drive", "Schmitt",
                                                         "Direction", "Level", "Vsel", "Input"}));
    // Gives an empty list when no row begins with the GPIO; that equals none of the expected rows,
    // so a missing row fails the comparison.
    auto row_of = [&](const std::vector<std::string>& all, const std::string& gpio) {
        for (const std::string& line : all)
            if (starts_with(line, gpio + " ")) return words(line);
        return std::vector<std::string>{};
    };
    EXPECT_EQ(row_of(lines, "gpio1b2"),
              (std::vector<std::string>{"gpio1b2", "A12", "UART2_TX_M0", "pull_up", "8mA", "noschmitt", "input", "low",
                                        "3.3V", "High"}));

    ToolRun json = cli(*dir, {"--json", "gpio", "--chip", "HV2200", "--all"});
    ASSERT_EQ(json.status, 0) << describe(json);
    const Json all = json_of(json);
    ASSERT_TRUE(all.is_array());
    ASSERT_EQ(all.size(), 122u);
    // Each object: the single reading's settings, beside the ball and function.
    for (const char* gpio : {"gpio0a1", "gpio1b2"}) {
        SCOPED_TRACE(gpio);
        ToolRun one = cli(*dir, {"--json", "gpio", "--chip", "HV2200", gpio});
        ASSERT_EQ(one.status, 0) << describe(one);
        auto it = std::find_if(all.begin(), all.end(), [&](const Json& o) { return o.at("gpio") == gpio; });
        ASSERT_NE(it, all.end());
        // The reading of a single GPIO has no ball or function, so these two are taken from the
        // row under test and the comparison proves nothing about them. The text row of gpio1b2
        // above and the re-mux below check their values.
        Json expected = {{"gpio", gpio}, {"ball", it->at("ball")}, {"function", it->at("function")}};
        // Needs a name of its own: items() refers to the document it walks over, and before C++23
        // a temporary in the range of a for loop would be destroyed before the first step.
        const Json single = json_of(one);
        for (const auto& [key, value] : single.at("settings").items()) expected[key] = value;
        expected["errors"] = Json::array();
        EXPECT_EQ(*it, expected);
        EXPECT_TRUE(it->at("ball").is_string());
    }
    EXPECT_EQ(all.at(0).at("gpio"), "gpio0a0");

    // Someone re-muxes A12 to its GPIO behind our back.
    ToolRun change = dir->Board()->adb({"-s", dir->Board()->serial(), "shell", "io -4 0xf4230028 0x0f000000"});
    ASSERT_EQ(change.status, 0) << change.err;
    ToolRun again = cli(*dir, {"gpio", "--chip", "HV2200", "--all"});
    ASSERT_EQ(again.status, 0) << describe(again);
    EXPECT_EQ(row_of(lines_of(again.out), "gpio1b2"),
              (std::vector<std::string>{"gpio1b2", "A12", "gpio1_b2", "pull_up", "8mA", "noschmitt", "input", "low",
                                        "3.3V", "High"}));
    ToolRun json_again = cli(*dir, {"--json", "gpio", "--chip", "HV2200", "--all"});
    const Json after = json_of(json_again);
    auto b2 = std::find_if(after.begin(), after.end(), [](const Json& o) { return o.at("gpio") == "gpio1b2"; });
    ASSERT_NE(b2, after.end());
    EXPECT_EQ(b2->at("function"), "gpio1_b2");
    EXPECT_EQ(b2->at("mux"), "1");
}

// The board goes away partway through the GPIOs: every row is printed, the
// rows it could not read have empty cells, and the run fails naming the first
// step that failed.
TEST(Cli, GpioAllOnABoardThatDiesHalfway) {
    // 100 commands are enough for the first GPIO and too few for the last of 122. The checks on
    // the front and the back of the array rest on this, and a change in how many commands one GPIO
    // takes could move the point of failure.
    auto dir = board_dir(hv2200_board({{"faults", {{"die_after_commands", 100}}}}));
    ToolRun run = cli(*dir, {"--json", "gpio", "--chip", "HV2200", "--all"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_TRUE(starts_with(run.err, "Read Done, but some reads failed: gpio")) << run.err;
    const Json all = json_of(run);
    ASSERT_EQ(all.size(), 122u);
    EXPECT_TRUE(all.front().at("errors").empty());
    EXPECT_FALSE(all.back().at("errors").empty());
    // A setting that was not read is null, the JSON counterpart of the empty cell, so a script
    // cannot mistake it for a value.
    EXPECT_TRUE(all.back().at("pull").is_null());
    // The failure named is the first GPIO's first failed step.
    auto first = std::find_if(all.begin(), all.end(), [](const Json& o) { return !o.at("errors").empty(); });
    ASSERT_NE(first, all.end());
    EXPECT_NE(run.err.find(first->at("errors").at(0).get<std::string>()), std::string::npos) << run.err;

    // The same in text, on a board of its own: the first is gone.
    auto again = board_dir(hv2200_board({{"faults", {{"die_after_commands", 100}}}}));
    ToolRun text = cli(*again, {"gpio", "--chip", "HV2200", "--all"});
    EXPECT_EQ(text.status, 1);
    // The fault counts commands, so the second board dies at the same step as the first, and both
    // output forms must then name the same failure word for word.
    EXPECT_EQ(text.err, run.err);
    EXPECT_EQ(lines_of(text.out).size(), 1u + 122u) << text.out;
}

TEST(Cli, WritesGoIntoTheJournalAndAreReadBack) {
    // gpio0a1's pull field (bits 2-3 of 0xf41a0100) keeps its value.
    auto dir = board_dir(hv2200_board({{"read_only_bits", {{"0xf41a0100", "0xc"}}}}));
    ToolRun write = cli(*dir, {"write", "0xfd5f8000", "0xffff0001"});
    ASSERT_EQ(write.status, 0) << describe(write);
    ToolRun set = cli(*dir, {"gpio", "--chip", "HV2200", "gpio0a1", "--set", "pull=pull_down", "--set", "ds=4ma"});
    EXPECT_EQ(set.status, 1) << describe(set);
    // The line keeps its fixed form; the cause follows it.
    EXPECT_EQ(set.err,
              "Modify failed: gpio0a1    set pull as pull_down    cmd=io -4 0xf41a0100 0xc0008    exception!!!\n"
              "gpio0a1 pull: the board did not take the write: 0xf41a0100 should hold 0x2 in the written bits but "
              "holds 0x1\n");

    std::ifstream in(dated_log_file(dir->path(), "writes"));
    std::stringstream journal;
    journal << in.rdbuf();
    std::vector<std::string> lines = lines_of(journal.str());
    // Three lines for each of three writes: the plain one, the pull and the drive strength. The
    // pull's failure did not stop the drive strength behind it, which has its entry and its
    // read-back like the others.
    ASSERT_EQ(lines.size(), 9u) << journal.str();
    // A comment with the time, the chip, where from and what, then the line,
    // both before the write went out; then its outcome under the write's id.
    auto id_of = [](const std::string& line) { return line.substr(line.rfind(' ') + 1, line.size() - line.rfind(' ') - 2); };
    EXPECT_TRUE(lines[0].starts_with("# ") && lines[0].find("  -  lumaro-cli: write 0xffff0001  (sent as write ") != std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "io -4 0xfd5f8000 0xffff0001");
    // A plain write is not read back, and the journal says so, since the command knows nothing
    // about the register behind the address. GPIO settings are read back and get the value that
    // was found.
    EXPECT_EQ(lines[2], "# write " + id_of(lines[0]) + ": sent, not read back");
    EXPECT_TRUE(lines[3].find("  HV2200  lumaro-cli: gpio0a1 pull=pull_down  (sent as write ") != std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "io -4 0xf41a0100 0xc0008");
    // In 0x0000aa55 bits 2 and 3 are 01, the old pull_up. The journal records the value that came
    // back even though the write did not take.
    EXPECT_EQ(lines[5], "# write " + id_of(lines[3]) + ": read back 0x0000aa55");
    EXPECT_TRUE(lines[6].find("  HV2200  lumaro-cli: gpio0a1 drive strength=4mA  (sent as write ") != std::string::npos)
        << lines[6];
    EXPECT_EQ(lines[7], "io -4 0xf41a0200 0xc0004");
    // Bits 2 and 3 of 0x0000aaa6 are 01, which is 4mA, and this is what the write of 0xc0004 asked
    // for.
    EXPECT_EQ(lines[8], "# write " + id_of(lines[6]) + ": read back 0x0000aaa6");

    // --json says it beside the setting that stayed null.
    ToolRun json = cli(*dir, {"--json", "gpio", "--chip", "HV2200", "gpio0a1", "--set", "pull=pull_down"});
    EXPECT_EQ(json.status, 1) << describe(json);
    const Json doc = json_of(json);
    EXPECT_TRUE(doc.at("settings").at("pull").is_null());
    EXPECT_EQ(doc.at("error"), Json({{"pull", "the board did not take the write: 0xf41a0100 should hold 0x2 in the "
                                              "written bits but holds 0x1"}}));
}

// A board whose shell does not end on "exit": the write it took stands, is
// in the journal, and the command says so with a warning instead of failing.
TEST(Cli, AWriteTheBoardTookStandsWhenItsShellWillNotEnd) {
    auto dir = board_dir(hv2200_board({{"faults", {{"ignore_exit", true}}}}));
    ToolRun write = cli(*dir, {"write", "0xfd5f8000", "0xffff0001"});
    EXPECT_EQ(write.status, 0) << describe(write);
    EXPECT_EQ(write.err.find("Write failed"), std::string::npos) << write.err;
    EXPECT_TRUE(write.err.starts_with("Warning: the writes were made, but the board did not let go of the connection"))
        << write.err;
    // The whole word is stored here, mask included, where the default profile's board would keep
    // its upper half. This profile does not treat the address as a register with a write mask; a
    // test that needs that adds it under mask_registers.
    EXPECT_EQ(dir->ReadRegister(0xfd5f8000), 0xffff0001u);

    ToolRun set = cli(*dir, {"gpio", "--chip", "HV2200", "gpio0a1", "--set", "ds=4ma"});
    EXPECT_EQ(set.status, 0) << describe(set);
    EXPECT_NE(set.err.find("Warning: the writes were made"), std::string::npos) << set.err;

    std::ifstream in(dated_log_file(dir->path(), "writes"));
    std::stringstream journal;
    journal << in.rdbuf();
    // Two writes with three lines each. The trouble at the end of the shell comes after the
    // outcome is known, so the entries look like those of an undisturbed run, read-back included.
    const std::vector<std::string> lines = lines_of(journal.str());
    // Each entry: its line as sent, the replay line, the outcome.
    ASSERT_EQ(lines.size(), 6u) << journal.str();
    EXPECT_EQ(lines[1], "io -4 0xfd5f8000 0xffff0001");
    EXPECT_TRUE(lines[2].ends_with(": sent, not read back")) << lines[2];
    EXPECT_EQ(lines[4], "io -4 0xf41a0200 0xc0004");
    EXPECT_TRUE(lines[5].ends_with(": read back 0x0000aaa6")) << lines[5];
}

// ---------------------------------------------------------------- guarded writes

TEST(Cli, AnotherChipsBoardRefusesWritesUnlessForcedAndWarnsOnReads) {
    auto dir = board_dir(hv2200_board());
    constexpr uint32_t kHv1100Mux = 0x20170000;  // HV1100's first IOMUX register; plain memory here
    // The wording shared by refusal and warning: a refused write adds that nothing was written, a
    // read or a forced write puts "Warning: " in front. It gives both sides, what the device tree
    // says and what the chip expects.
    const std::string mismatch =
        "This board is not HV1100: its device tree says \"halvorn,hv2200-evb\", \"halvorn,hv2200\", and HV1100 is "
        "\"halvorn,hv1100\"";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"gpio", "--chip", "HV1100", "gpio0a0", "--set", "pull=up"}, 1,
         mismatch + ": nothing was written (--force writes all the same)\n"},
        {{"write", "--chip", "HV1100", "0x20170000", "0xffff0001"}, 1,
         mismatch + ": nothing was written (--force writes all the same)\n"},
        {{"read-iomux", "--chip", "HV1100"}, 0, "Warning: " + mismatch + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ToolRun run = cli(*dir, c.args);
        EXPECT_EQ(run.status, c.status) << describe(run);
        EXPECT_EQ(run.err, c.err);
    }
    // Both refused writes left the register at its initial 0, and the journal file was not even
    // created: the identity is checked before the journal is touched.
    EXPECT_EQ(dir->ReadRegister(kHv1100Mux), 0u);
    EXPECT_FALSE(fs::exists(dated_log_file(dir->path(), "writes")));

    ToolRun forced = cli(*dir, {"write", "--chip", "HV1100", "--force", "0x20170000", "0xffff0001"});
    EXPECT_EQ(forced.status, 0) << describe(forced);
    // This board shows no kernel claims: said on a re-mux, not blocked.
    EXPECT_EQ(forced.err, "Warning: " + mismatch + "\n" + kNoClaimsNote);
    EXPECT_EQ(dir->ReadRegister(kHv1100Mux), 0xffff0001u);

    // The right chip says nothing; a board without a device tree cannot tell,
    // which stops the write as a mismatch does.
    ToolRun right = cli(*dir, {"write", "--chip", "HV2200", "0xfd5f8000", "0xffff0001"});
    EXPECT_EQ(right.status, 0) << describe(right);
    EXPECT_EQ(right.err, "");
    dir->Board()->write_profile(hv2200_board({{"compatible", nullptr}}));
    // Writes a different value, 0xffff0002, from the forced write before it. The register must
    // still hold 0xffff0001 afterwards, which would prove nothing if the two values were the same.
    ToolRun unknown = cli(*dir, {"write", "--chip", "HV1100", "0x20170000", "0xffff0002"});
    EXPECT_EQ(unknown.status, 1) << describe(unknown);
    EXPECT_EQ(unknown.err, "The board's identity cannot be told: it has no /proc/device-tree/compatible: nothing was "
                           "written (--force writes all the same)\n");
    EXPECT_EQ(dir->ReadRegister(kHv1100Mux), 0xffff0001u);
}

TEST(Cli, VselThatItsSupplyContradictsIsRefusedUnlessForced) {
    // vccio1 (gpio1a0..gpio1b7) is fed 3300 mV by ldo3_vccio1_s0 on this board.
    auto dir = board_dir(hv2200_board());
    constexpr uint32_t kVsel = 0xf4180140;
    const uint32_t before = dir->ReadRegister(kVsel);
    // Left without prefix and without ending so that the same sentence can be checked in both
    // outcomes: after "Modify failed: " when the write is refused, and after "Warning: " when
    // --force lets it through.
    const std::string why =
        "Setting gpio1a0's Vsel to 1.8V sets the whole vccio1 domain (16 GPIOs, gpio1a0 to gpio1b7), but its supply "
        "ldo3_vccio1_s0 is 3300mV. Pads set to 1.8V but fed 3300mV can be damaged.";
    ToolRun refused = cli(*dir, {"gpio", "--chip", "HV2200", "gpio1a0", "--set", "vsel=1.8V"});
    EXPECT_EQ(refused.status, 1) << describe(refused);
    EXPECT_EQ(refused.err, "Modify failed: " + why + " Nothing was written (--force writes all the same).\n");
    EXPECT_EQ(dir->ReadRegister(kVsel), before);

    // What the supply agrees with needs no --force.
    ToolRun fits = cli(*dir, {"gpio", "--chip", "HV2200", "gpio1a0", "--set", "vsel=3.3V"});
    EXPECT_EQ(fits.status, 0) << describe(fits);
    EXPECT_EQ(fits.err, "");

    ToolRun forced = cli(*dir, {"gpio", "--chip", "HV2200", "gpio1a0", "--set", "vsel=1.8V", "--force"});
    EXPECT_EQ(forced.status, 0) << describe(forced);
    EXPECT_EQ(forced.err, "Warning: " + why + "\n");
    EXPECT_NE(dir->ReadRegister(kVsel), before);

    // A supply the board does not tell stops the write as one that contradicts.
    dir->Board()->write_profile(hv2200_board({{"summary_format", "unreadable"}}));
    // Read after the profile was replaced, so the comparison at the end covers the refused run
    // alone and not an effect of the replacement on the registers.
    const uint32_t forced_word = dir->ReadRegister(kVsel);
    ToolRun unknown = cli(*dir, {"gpio", "--chip", "HV2200", "gpio1a0", "--set", "vsel=3.3V"});
    EXPECT_EQ(unknown.status, 1) << describe(unknown);
    EXPECT_TRUE(unknown.err.starts_with("Modify failed: Setting gpio1a0's Vsel to 3.3V sets the whole vccio1 domain "
                                        "(16 GPIOs, gpio1a0 to gpio1b7), but its supply cannot be told ("))
        << unknown.err;
    EXPECT_EQ(dir->ReadRegister(kVsel), forced_word);
}

// The journal is made ready before anything goes to the board: when it
// cannot be written the write is refused, the reason on standard error and
// the register untouched, unless --no-journal lets it go ahead with a warning.
TEST(Cli, NoWriteWhenTheJournalCannotBeWritten) {
    // Run by root, a read-only folder does not stop a write: a full disk (a
    // tiny tmpfs on Log/, in a mount namespace of the run's own) and today's
    // journal taken by a folder do, for everyone.
    const bool mounts = run_tool("/usr/bin/unshare", {"-rm", "/bin/true"}).status == 0;
    // One way to make the journal unwritable. usable says whether it works for this user on this
    // system, spoil prepares the program directory, and run starts lumaro-cli. Most of the
    // preparing is in spoil; the full disk needs its own run, since the mount exists just inside
    // that process's namespace.
    struct Way {
        const char* what;
        bool usable;
        std::string why;  // the system's words
        std::function<void(ProgramDir&)> spoil;
        std::function<ToolRun(ProgramDir&, const std::vector<std::string>&)> run;
    } ways[] = {
        {"full disk", mounts, std::strerror(ENOSPC), [](ProgramDir&) {},
         [](ProgramDir& dir, const std::vector<std::string>& args) {
             // Mounts a 64 KiB tmpfs on Log/, fills it, then runs lumaro-cli there.
             std::vector<std::string> all{"-rm", "/bin/sh", "-c",
                                          "mount -t tmpfs -o size=64k lumaro-full \"$1\" && "
                                          "{ dd if=/dev/zero of=\"$1/filler\" bs=4k 2>/dev/null; shift; exec \"$@\"; }",
                                          "sh", (dir.path() / "Log").string(), kCli.string(), "--program-dir",
                                          dir.path().string()};
             // To the shell script, $1 is the Log folder; after the shift "$@" is lumaro-cli with
             // its directory and the arguments added here. dd has no size limit and ends with an
             // error once the disk is full, so a semicolon and not && must follow it. The && after
             // mount keeps lumaro-cli from running on an unspoiled folder. The mount goes away
             // with the process, and each run fills a fresh one.
             all.insert(all.end(), args.begin(), args.end());
             return run_tool("/usr/bin/unshare", all, {}, 60s);
         }},
        {"read-only folder", ::geteuid() != 0, std::strerror(EACCES),
         [](ProgramDir& dir) { ::chmod((dir.path() / "Log").c_str(), 0555); },
         [](ProgramDir& dir, const std::vector<std::string>& args) { return cli(dir, args); }},
        {"journal taken by a folder", true, std::strerror(EISDIR),
         [](ProgramDir& dir) { fs::create_directories(dated_log_file(dir.path(), "writes")); },
         [](ProgramDir& dir, const std::vector<std::string>& args) { return cli(dir, args); }},
    };
    // Skipped ways must not let the test pass by doing nothing. An ordinary user can use at least
    // the read-only folder and the journal taken by a folder; root needs the full disk to reach
    // the two that are asked for at the end.
    size_t tried = 0;
    for (const Way& way : ways) {
        if (!way.usable) continue;
        ++tried;
        SCOPED_TRACE(way.what);
        auto dir = board_dir(hv2200_board());
        // The folder has to exist before it is spoiled: it is the mount point in one case and the
        // target of chmod in another.
        fs::create_directories(dir->path() / "Log");
        way.spoil(*dir);
        const uint32_t before = dir->ReadRegister(0xfd5f8000);
        // If the register held this value from the start, a write that slipped through would look
        // the same as a refused one.
        ASSERT_NE(before, 0xffff0001u);
        const std::string journal = dated_log_file(dir->path(), "writes").string();
        // way.why comes from strerror, so the text follows the running system's own wording and
        // the three cases differ in the reason alone.
        const std::string trouble = "The write journal " + journal + " cannot be written (" + way.why + ")";

        ToolRun refused = way.run(*dir, {"write", "0xfd5f8000", "0xffff0001"});
        EXPECT_EQ(refused.status, 1) << describe(refused);
        EXPECT_EQ(refused.err, "Write failed: " + trouble + ": nothing was written to the board\n");
        EXPECT_EQ(dir->ReadRegister(0xfd5f8000), before);

        // A GPIO setting says why too, and its register keeps its value.
        const uint32_t pull = dir->ReadRegister(0xf41a0100);
        ToolRun gpio = way.run(*dir, {"gpio", "--chip", "HV2200", "gpio0a1", "--set", "pull=pull_down"});
        EXPECT_EQ(gpio.status, 1) << describe(gpio);
        EXPECT_EQ(gpio.err, "Modify failed: " + trouble + ": nothing was written to the board\n");
        EXPECT_EQ(dir->ReadRegister(0xf41a0100), pull);

        // The same write with the journal still spoiled. It must now reach the board, and the
        // warning has to name the journal and the cause, so that the gap in the record is not
        // silent.
        ToolRun forced = way.run(*dir, {"write", "0xfd5f8000", "0xffff0001", "--no-journal"});
        EXPECT_EQ(forced.status, 0) << describe(forced);
        EXPECT_EQ(forced.err, "Warning: the write journal " + journal + " cannot be written (" + way.why +
                                  "): writing without journal\n");
        EXPECT_EQ(dir->ReadRegister(0xfd5f8000), 0xffff0001u);
        ::chmod((dir->path() / "Log").c_str(), 0755);
    }
    EXPECT_GE(tried, 2u);
}

TEST(Cli, SnapshotSavedThenDiffedAfterAChangeOnTheBoard) {
    auto dir = board_dir(hv2200_board());
    // The snapshots go to a folder outside the program directory, given by full path, as a user
    // would keep them.
    TempDir out;
    const fs::path file = out.path() / "board.json";
    ToolRun save = cli(*dir, {"snapshot", "save", "--chip", "HV2200", file.string()});
    ASSERT_EQ(save.status, 0) << describe(save);
    EXPECT_EQ(save.out, "Saved HV2200's board state to " + file.string() +
                            ": 35 IOMUX registers, 122 pins, 122 GPIOs' pad settings\n");
    // Parsed with exceptions on: a file that is not JSON ends the test here. The document is kept
    // because a cut-down copy of it later serves as the older snapshot.
    Json saved = Json::parse(std::ifstream(file));
    EXPECT_EQ(saved.at("version"), 2);
    EXPECT_EQ(saved.at("chip"), "HV2200");
    EXPECT_EQ(saved.at("gpios").at(1), Json::parse(R"({"gpio": "gpio0a1", "pull": "pull_up", "ds": "8mA",
        "schmitt": "noschmitt", "dir": "input", "level": "low"})"));
    EXPECT_EQ(saved.at("registers").at(0).at("name"), "GPIO0A_IOMUX_SEL_L");
    auto a12 = std::find_if(saved.at("pins").begin(), saved.at("pins").end(),
                            [](const Json& p) { return p.at("pin") == "A12"; });
    ASSERT_NE(a12, saved.at("pins").end());
    EXPECT_EQ(*a12, Json({{"pin", "A12"}, {"gpio", "gpio1b2"}, {"function", "UART2_TX_M0"}}));

    // The control run: nothing has changed, so there must be no output and status 0. Without it a
    // diff that reports changes every time would pass the checks below.
    ToolRun same = cli(*dir, {"snapshot", "diff", "--chip", "HV2200", file.string()});
    ASSERT_EQ(same.status, 0) << describe(same);
    EXPECT_EQ(same.out, "");

    // Someone re-muxes A12 to its GPIO behind our back.
    ToolRun change = dir->Board()->adb({"-s", dir->Board()->serial(), "shell", "io -4 0xf4230028 0x0f000000"});
    ASSERT_EQ(change.status, 0) << change.err;
    // ... and pulls gpio0a1 down.
    ASSERT_EQ(dir->Board()->adb({"-s", dir->Board()->serial(), "shell", "io -4 0xf41a0100 0xc0008"}).status, 0);
    // Status 3 stands for a difference, as with the diff tool's own way of telling "different"
    // from "failed" by exit status, and the text has one line for each pin or setting that
    // changed.
    ToolRun diff = cli(*dir, {"snapshot", "diff", "--chip", "HV2200", file.string()});
    ASSERT_EQ(diff.status, 3) << describe(diff);
    // The register's change is A12's alone: its line says it.
    EXPECT_EQ(diff.out, "A12: UART2_TX_M0 \u2192 gpio1_b2\ngpio0a1 pull: pull_up \u2192 pull_down\n");
    ToolRun json = cli(*dir, {"--json", "snapshot", "diff", "--chip", "HV2200", file.string()});
    ASSERT_EQ(json.status, 3) << describe(json);
    // Unlike the text, the JSON also lists the register. 4352 is 0x1100 and 4096 is 0x1000: the
    // field in bits 8 to 11 went from 1 to 0, which is the same change the pins entry gives by
    // name.
    EXPECT_EQ(json_of(json), Json::parse(R"({"registers": [{"name": "GPIO1B_IOMUX_SEL_L", "address": 4095934504,
        "saved": 4352, "board": 4096}], "pins": [{"pin": "A12", "gpio": "gpio1b2", "saved": "UART2_TX_M0",
        "board": "gpio1_b2"}], "settings": [{"gpio": "gpio0a1", "setting": "pull", "saved": "pull_up",
        "board": "pull_down"}]})"));

    // A snapshot from before pads were kept still compares its IOMUX.
    saved.erase("version");
    saved.erase("gpios");
    const fs::path old_file = out.path() / "old.json";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the next process opens it.
    std::ofstream(old_file) << saved.dump(2);
    ToolRun old = cli(*dir, {"snapshot", "diff", "--chip", "HV2200", old_file.string()});
    ASSERT_EQ(old.status, 3) << describe(old);
    EXPECT_EQ(old.err, "Note: " + old_file.string() + " holds no pad settings (an older snapshot): only the IOMUX is compared\n");
    EXPECT_EQ(old.out, "A12: UART2_TX_M0 \u2192 gpio1_b2\n");

    // A snapshot that cannot be written leaves no file and says why.
    ToolRun nowhere = cli(*dir, {"snapshot", "save", "--chip", "HV2200", (out.path() / "no" / "dir.json").string()});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(starts_with(nowhere.err, "Failed to save the snapshot: " + (out.path() / "no" / "dir.json").string() + ": "))
        << nowhere.err;

    // A word other than save or diff is a usage error, status 2. A snapshot of another chip or a
    // missing file is found out while working and gives status 1.
    struct Refused {
        std::vector<std::string> args;
        int status;
        std::string err;  // starts with
    } refused[] = {
        {{"snapshot", "load", "--chip", "HV2200", file.string()}, 2, "lumaro-cli: snapshot takes save or diff"},
        {{"snapshot", "diff", "--chip", "HV1100", file.string()}, 1, "The snapshot is of another chip: HV2200\n"},
        {{"snapshot", "diff", "--chip", "HV2200", (out.path() / "none.json").string()}, 1,
         "Failed to read the snapshot: " + (out.path() / "none.json").string() + ": No such file or directory\n"},
    };
    for (const Refused& r : refused) {
        ToolRun run = cli(*dir, r.args);
        EXPECT_EQ(run.status, r.status) << describe(run);
        EXPECT_TRUE(starts_with(run.err, r.err)) << run.err;
    }
}

TEST(Cli, PowerTreeAndTheIoDomainSupplies) {
    auto dir = board_dir(BoardSim::default_profile());
    ToolRun json = cli(*dir, {"power-tree", "--json"});
    ASSERT_EQ(json.status, 0) << describe(json);
    Json doc = json_of(json);
    EXPECT_EQ(doc.at("columns"),
              Json::array({"regulator", "use", "open", "bypass", "opmode", "voltage", "current", "min", "max"}));
    const Json& vcc_sys = doc.at("tree").at("children").at(0);
    EXPECT_EQ(vcc_sys.at("name"), "vcc_sys");
    const Json& vcc_1v8 = vcc_sys.at("children").at(0);
    EXPECT_EQ(vcc_1v8.at("name"), "vcc_1v8");
    EXPECT_EQ(vcc_1v8.at("values").at("voltage"), "1800mV");
    EXPECT_EQ(vcc_1v8.at("children").at(0).at("name"), "fe000000.syscon:io-domains-vccio4");
    // The domain comes from the consumer's name, whose ending "-vccio4" names it, and the supply
    // is the regulator that this consumer hangs from.
    EXPECT_EQ(doc.at("supplies"), Json::parse(R"([{"domain": "vccio4", "supply": "vcc_1v8", "voltage": "1800mV"}])"));

    ToolRun text = cli(*dir, {"power-tree"});
    ASSERT_EQ(text.status, 0) << describe(text);
    std::vector<std::string> lines = lines_of(text.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(starts_with(lines[0], "regulator")) << text.out;
    // Two spaces of indent for one level below vcc_sys, which is itself on the line above without
    // any. In the text form the indent is what shows the tree.
    EXPECT_TRUE(starts_with(lines[2], "  vcc_1v8 ")) << text.out;
    EXPECT_EQ(lines.back(), "vccio4  vcc_1v8  1800mV");
}

TEST(Cli, PowerTreeWithAChipChecksEachDomainsVoltage) {
    // vccio4 set to 3.3 V (bit 2 + 8 of the select register) on the 1.8 V rail.
    auto dir = board_dir(BoardSim::profile_with({{"registers", {{"0xf4180140", "0x00000400"}}}}));
    ToolRun json = cli(*dir, {"--json", "power-tree", "--chip", "HV2200"});
    ASSERT_EQ(json.status, 3) << describe(json);
    EXPECT_EQ(json_of(json).at("voltages"), Json::parse(R"([{"domain": "vccio4", "supply": "vcc_1v8",
        "voltage": "1800mV", "vsel": "3.3V", "fits": false}])"));

    ToolRun text = cli(*dir, {"power-tree", "--chip", "HV2200"});
    ASSERT_EQ(text.status, 3) << describe(text);
    std::vector<std::string> lines = lines_of(text.out);
    ASSERT_GE(lines.size(), 4u);
    // The table and the sentence on the mismatch close the output, so they are taken from its end
    // and the length of the tree above does not matter. The line count is checked first because
    // end() - 4 needs four lines.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"Domain  Supply   Voltage  Vsel  Check", "vccio4  vcc_1v8  1800mV   3.3V  MISMATCH",
                                        "", "vccio4: supply vcc_1v8 is 1800mV but the domain is set to 3.3V"}));

    // 1.8 V selected: the same rail fits. One board at a time: with two
    // attached, Connect would have to be told which.
    dir.reset();
    auto fits = board_dir(BoardSim::profile_with({{"registers", {{"0xf4180140", "0x00000004"}}}}));
    ToolRun ok = cli(*fits, {"--json", "power-tree", "--chip", "HV2200"});
    ASSERT_EQ(ok.status, 0) << describe(ok);
    EXPECT_EQ(json_of(ok).at("voltages").at(0).at("fits"), true);
}

// A summary that stalls halfway is waited for; a kernel that names no domain
// says that nothing was checked instead of showing an empty table.
TEST(Cli, PowerTreeWholeOrSaysWhatWasNotChecked) {
    {
        // The inner block ends this board before the next one is set up, as two attached boards
        // could not be told apart without --serial.
        auto dir = board_dir(BoardSim::profile_with({{"faults", {{"summary_stall_ms", 300}}}}));
        ToolRun json = cli(*dir, {"--json", "power-tree", "--chip", "HV2200"});
        ASSERT_EQ(json.status, 0) << describe(json);
        const Json doc = json_of(json);
        // Both children must be there. A reader that took the pause for the end of the summary
        // would return a shorter tree that still looks valid.
        EXPECT_EQ(doc.at("tree").at("children").at(0).at("children").size(), 2u);
        EXPECT_EQ(doc.at("supplies").size(), 1u);
        EXPECT_TRUE(doc.at("voltages_unchecked").is_null());
    }
    Json old_kernel = BoardSim::default_profile();
    // Walks the default profile down to vcc_1v8's first consumer and takes the "-vccio4" off its
    // name. The supply is still in the tree, but nothing says which domain it feeds.
    old_kernel["regulators"][0]["children"][0]["consumers"][0]["name"] = "fe000000.syscon:io-domains";
    auto dir = board_dir(old_kernel);
    const std::string why =
        "IO voltages not checked: the kernel names its IO-domain consumers without their domain "
        "(fe000000.syscon:io-domains), so no supply can be matched to a domain";
    // Status 0, since nothing was found to be wrong; the reason in voltages_unchecked keeps a
    // script from reading this as a passed check. When the check did take place the same key is
    // null.
    ToolRun json = cli(*dir, {"--json", "power-tree", "--chip", "HV2200"});
    ASSERT_EQ(json.status, 0) << describe(json);
    EXPECT_EQ(json_of(json).at("voltages_unchecked"), why);
    ToolRun text = cli(*dir, {"power-tree", "--chip", "HV2200"});
    ASSERT_EQ(text.status, 0) << describe(text);
    EXPECT_EQ(lines_of(text.out).back(), why);
}

TEST(Cli, ConnectFailuresGiveTheWindowsMessages) {
    // patch changes the default profile and extra is added to the read command. err is a
    // beginning, because some messages go on with serials or details from the system.
    struct Case {
        const char* what;
        Json patch;
        std::vector<std::string> extra;
        std::string err;  // standard error starts with this
    } cases[] = {
        {"no board", {{"boards", Json::array()}}, {}, "No found any devices\n"},
        {"board not authorised", {{"boards", {{{"serial", "B1"}, {"state", "unauthorized"}}}}}, {},
         "The board has not authorized this computer: accept the USB debugging prompt on the board, then connect "
         "again\n"},
        {"board offline", {{"boards", {{{"serial", "B1"}, {"state", "offline"}}}}}, {},
         "The board is offline: reconnect its cable or restart adb on the board\n"},
        {"two boards", {{"boards", {{{"serial", "B1"}, {"state", "device"}}, {{"serial", "B2"}, {"state", "device"}}}}},
         {}, "Found many device,please diconnect them:\n  "},
        {"a serial adb does not list", nullptr, {"--serial", "127.0.0.1:1"},
         "No found any devices: adb lists no board 127.0.0.1:1\n"},
        {"no io", {{"has_io", false}}, {}, "IO command is not existed in the shell: io not found\n"},
        {"production board", {{"adbd_root", "production"}}, {}, "Root failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = board_dir(BoardSim::profile_with(c.patch));
        std::vector<std::string> args{"read", "0xfd5f8000"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ToolRun run = cli(*dir, args);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_TRUE(starts_with(run.err, c.err)) << run.err;
        EXPECT_EQ(run.out, "");
        args.push_back("--json");
        ToolRun json = cli(*dir, args);
        EXPECT_EQ(json.status, 1);
        // The JSON is compared with the first line of the expected text. Where that has no
        // newline, as with "Root failed: ", find() gives npos and the whole of it is used.
        EXPECT_TRUE(starts_with(json_of(json).value("error", ""), c.err.substr(0, c.err.find('\n'))));
        // The one board asked for by name is tried at once, without adb's
        // list; the list still tells why it could not be reached.
        if (c.extra.empty() && c.patch.value("boards", Json::array({1})).size() == 1) {
            ToolRun named = cli(*dir, {"read", "0xfd5f8000", "--serial", dir->Board()->serial()});
            EXPECT_EQ(named.status, 1) << describe(named);
            EXPECT_TRUE(starts_with(named.err, c.err)) << named.err;
        }
    }
}

TEST(Cli, SerialChoosesOneOfSeveralBoards) {
    auto dir = board_dir(BoardSim::profile_with(
        {{"boards", {{{"serial", "B1"}, {"state", "device"}}, {{"serial", "B2"}, {"state", "device"}}}}}));
    // Asks for the second board, so a command that ignored --serial and took the first in the list
    // would at least run against the wrong serial or be refused as in the run below.
    ToolRun run = cli(*dir, {"read", "0xff000010", "--serial", dir->Board()->serial(1)});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out, "0x000000a5\n");
    // Without --serial: the boards named, one a line, and how to choose.
    ToolRun many = cli(*dir, {"read", "0xff000010"});
    EXPECT_EQ(many.status, 1);
    std::vector<std::string> lines = lines_of(many.err);
    // A heading, two serials and the hint. The exact count is needed before the middle two lines
    // are sorted in place.
    ASSERT_EQ(lines.size(), 4u) << many.err;
    EXPECT_EQ(lines[0], "Found many device,please diconnect them:");
    std::sort(lines.begin() + 1, lines.begin() + 3);  // in adb's order
    std::vector<std::string> serials{"  " + dir->Board()->serial(0), "  " + dir->Board()->serial(1)};
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 3), serials);
    EXPECT_EQ(lines[3], "Choose one with --serial SERIAL.");
}

TEST(Cli, AdbThatMayNotRunIsDenied) {
    auto dir = board_dir(BoardSim::default_profile());
    // Takes the execute permission from the adb client in use. Both commands must recognise this
    // as a matter of permissions and name the file, and not report that there are no boards.
    dir->Board()->set_executable("adb", false);
    for (const char* command : {"read", "devices"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command};
        // read without an address would stop as a usage error with status 2 before adb is ever
        // started.
        if (std::string(command) == "read") args.push_back("0x0");
        ToolRun run = cli(*dir, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(starts_with(run.err, "ADB Permission Denied,please chmod: ")) << run.err;
    }
}

// The board goes away after a number of shell commands (connecting runs
// one, and reading the board's identity one more for a chip that names it):
// what was done before stays printed, and the run fails.
TEST(Cli, BoardThatDiesHalfway) {
    // The counts follow from the steps. For HVT300, connecting takes one command: after 2 the
    // first register is read, after 4 all three IOMUX registers, and the mode-select register
    // fails. For HV2200 the identity takes one more, so 5 covers connecting, identity, iomux, ext
    // port and pull, and the drive strength fails. The two vsel lines send no command, as there is
    // no data for them.
    struct Case {
        const char* what;
        Json board;
        std::vector<std::string> args;
        std::vector<std::string> out;  // the text output's first lines
        std::string err;               // standard error starts with this
    } cases[] = {
        {"read-iomux, at the second register", hvt300_board_profile({{"faults", {{"die_after_commands", 2}}}}),
         {"read-iomux", "--chip", "HVT300"}, {kReadLines[0], kReadLines[1], kReadLines[2]},
         "Failed to read IOmux: "},
        {"check-iomux, at the mode-select register", hvt300_board_profile({{"faults", {{"die_after_commands", 4}}}}),
         {"check-iomux", "--chip", "HVT300"},
         {"1.UART1: reading mode iomux was exception", "2.SPI0: ", "    SPI0_MISO", "3.I2C2: mode iomux was not found"},
         "Check IOmux failed: reading 0xFF000020: "},
        {"gpio, at the drive strength", hv2200_board({{"faults", {{"die_after_commands", 5}}}}),
         {"gpio", "--chip", "HV2200", "gpio0a1"},
         {"gpio0a1    get iomux    cmd=io -l 4 0xf41a0000    val=0",
          "gpio0a1    get ext port    cmd=io -l 4 0xf4300070    val=1", "gpio0a1    get 1.8 vsel    data is not existed",
          "gpio0a1    get 3.3 vsel    data is not existed", "gpio0a1    get pull    cmd=io -l 4 0xf41a0100    val=1",
          "gpio0a1    get drive_strength    cmd=io -l 4 0xf41a0200    exception!!!"},
         "Read Done, but some reads failed: gpio0a1    get drive_strength    cmd=io -l 4 0xf41a0200    exception!!!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = board_dir(c.board);
        ToolRun run = cli(*dir, c.args);
        EXPECT_EQ(run.status, 1) << describe(run);
        std::vector<std::string> lines = lines_of(run.out);
        // begin() plus the expected count is past the end if fewer lines were printed, so this has
        // to stop the case. More lines are allowed, as gpio goes on with its remaining steps after
        // a failure.
        ASSERT_GE(lines.size(), c.out.size()) << run.out;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.out.size()), c.out);
        EXPECT_TRUE(starts_with(run.err, c.err)) << run.err;
    }

    // With --json a partly done gpio reading still gives the settings read.
    auto dir = board_dir(hv2200_board({{"faults", {{"die_after_commands", 5}}}}));
    // The same point of failure as in the text case: pull was read before it and keeps its value,
    // ds was the step that failed and is null. A script gets the part that is known, with status 1
    // to warn it.
    ToolRun run = cli(*dir, {"gpio", "--chip", "HV2200", "gpio0a1", "--json"});
    EXPECT_EQ(run.status, 1);
    Json doc = json_of(run);
    EXPECT_EQ(doc.at("settings").at("pull"), "pull_up");
    EXPECT_TRUE(doc.at("settings").at("ds").is_null());
    EXPECT_FALSE(doc.at("errors").empty());
}

// ---------------------------------------------------------------- through OpenOCD

// A board whose debugger server listens on a free port of the test's.
std::unique_ptr<ProgramDir> ocd_dir(const Json& board, uint16_t port, const Json& config = default_config()) {
    // A copy, so the caller's profile stays as it was. The port in it tells the simulated server
    // where to listen, and the test must give the same number to lumaro-cli, by option or by
    // configuration file.
    Json profile = board;
    profile["ocd_port"] = port;
    return board_dir(profile, config);
}

// The same with the OpenOCD device chosen in the settings and a stock
// configuration, boards/hv2200.cfg, that puts the telnet port there.
std::unique_ptr<ProgramDir> stock_ocd_dir(const Json& board, uint16_t port) {
    // With the device in the settings, the tests that use this directory need no --device. The
    // stock configuration brings its own target, which is why they can also use HVT300, a chip the
    // bundled server has no target for.
    Json config = default_config();
    config["DEVICE"] = "OpenOCD";
    config["OPENOCD_CONFIG"] = "boards/hv2200.cfg";
    auto dir = ocd_dir(board, port, config);
    fs::create_directories(dir->path() / "boards");
    // Written as one statement so that the unnamed stream is closed, and the file complete, when
    // the function returns. telnet_port must be the port in the profile, or lumaro-cli and the
    // simulated server would not meet.
    std::ofstream(dir->path() / "boards" / "hv2200.cfg")
        << "adapter driver cmsis-dap\ntransport select swd\nbindto 127.0.0.1\ntelnet_port " << port
        << "\ntarget create hv2200.a55 aarch64 -dap hv2200.dap -coreid 0\n";
    return dir;
}

// Puts the options that select the debugger in front of the command. args is a copy, so the
// caller's list is not changed.
std::vector<std::string> ocd_args(uint16_t port, std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", "openocd", "--ocd-port", std::to_string(port)});
    return args;
}

// Every run ends the server it started.
void expect_no_server(const ProgramDir& dir, uint16_t port) {
    // Both traces are checked: a server left running would still take connections, and a stale pid
    // file could mislead the next run. The check suits just those runs where nobody else holds the
    // port.
    EXPECT_FALSE(port_accepts(port));
    EXPECT_FALSE(fs::exists(dir.path() / "Temp" / "openocd.pid"));
}

TEST(Cli, BundledDebuggerServerReadsWritesAndGpio) {
    const uint16_t port = free_loopback_port();
    // Gives this board a register with a known value and a write mask, so the numbers of the adb
    // test apply here too: 0xffff0001 on 0x12345678 must leave 0x12340001.
    auto dir = ocd_dir(hv2200_board({{"registers", {{"0xfd5f8000", "0x12345678"}}},
                                     {"mask_registers", Json::array({"0xfd5f8000"})}}),
                       port);
    ToolRun read = cli(*dir, ocd_args(port, {"read", "0xfd5f8000", "--chip", "HV2200"}));
    ASSERT_EQ(read.status, 0) << describe(read);
    EXPECT_EQ(read.out, "0x12345678\n");
    expect_no_server(*dir, port);

    // Names HV2200S where the read named HV2200. The board is the same, and the write must pass
    // the identity check without --force under either name.
    ToolRun write = cli(*dir, ocd_args(port, {"write", "0xfd5f8000", "0xffff0001", "--chip", "HV2200S"}));
    ASSERT_EQ(write.status, 0) << describe(write);
    EXPECT_EQ(dir->ReadRegister(0xfd5f8000), 0x12340001u);

    ToolRun gpio = cli(*dir, ocd_args(port, {"--json", "gpio", "--chip", "HV2200", "gpio0a1"}));
    ASSERT_EQ(gpio.status, 0) << describe(gpio);
    EXPECT_EQ(json_of(gpio).at("settings").at("pull"), "pull_up");
    expect_no_server(*dir, port);
}

// The debugger has no device tree to read: the chip's identity register tells.
TEST(Cli, DebuggerReadsTheIdentityRegister) {
    const uint16_t port = free_loopback_port();
    auto dir = ocd_dir(hv2200_board(), port);
    ToolRun refused = cli(*dir, ocd_args(port, {"write", "--chip", "HV1100", "0x20170000", "0xffff0001"}));
    EXPECT_EQ(refused.status, 1) << describe(refused);
    EXPECT_EQ(refused.err,
              "This board is not HV1100: its identity register 0x20100ff0 holds 0x0 in mask 0xffff, and HV1100 has "
              "0x1100 there: nothing was written (--force writes all the same)\n");
    EXPECT_EQ(dir->ReadRegister(0x20100ff0), 0u);
    ToolRun right = cli(*dir, ocd_args(port, {"write", "--chip", "HV2200", "0xfd5f8000", "0xffff0001"}));
    EXPECT_EQ(right.status, 0) << describe(right);
    EXPECT_EQ(right.err, "");
}

// Each entry names the board it went to: the adb serial, or the debugger
// server and its target.
TEST(Cli, JournalNamesTheBoardOfEveryWrite) {
    const uint16_t port = free_loopback_port();
    auto dir = ocd_dir(hv2200_board(), port);
    // Both runs share one program directory, and so one journal: first over adb without a chip,
    // then over the debugger with one.
    ToolRun adb = cli(*dir, {"write", "0xfd5f8000", "0xffff0001"});
    ASSERT_EQ(adb.status, 0) << describe(adb);
    ToolRun ocd = cli(*dir, ocd_args(port, {"write", "0xfd5f8000", "0xffff0002", "--chip", "HV2200"}));
    ASSERT_EQ(ocd.status, 0) << describe(ocd);

    std::vector<std::string> lines = lines_of(read_text_file(dated_log_file(dir->path(), "writes")));
    // Two entries of three lines, with their headings at 0 and 3. The adb entry has "-" where the
    // chip would stand because none was given; the debugger entry has HV2200 there.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[0].find("  adb " + dir->Board()->serial() + "  -  lumaro-cli: write 0xffff0001  (sent as write ") !=
                std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[3].find("  openocd bundled, target hv2200  HV2200  lumaro-cli: write 0xffff0002  (sent as write ") !=
                std::string::npos)
        << lines[3];
}

TEST(Cli, StockOpenOcdReadsAndChecksIomux) {
    const uint16_t port = free_loopback_port();
    auto dir = stock_ocd_dir(hvt300_board_profile(), port);

    // read-iomux goes through the debugger without --device, as the settings of this directory
    // already choose it. The lines must equal those read over adb.
    ToolRun read = cli(*dir, {"read-iomux", "--chip", "HVT300", "--ocd-port", std::to_string(port)});
    ASSERT_EQ(read.status, 0) << describe(read);
    std::vector<std::string> lines = lines_of(read.out);
    ASSERT_GE(lines.size(), kReadLines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), kReadLines);
    expect_no_server(*dir, port);

    ToolRun check = cli(*dir, {"check-iomux", "--chip", "HVT300", "--ocd-port", std::to_string(port)});
    ASSERT_EQ(check.status, 0) << describe(check);
    EXPECT_EQ(lines_of(check.out), kCheckLines);
    expect_no_server(*dir, port);

    // The debugger stops answering after the halt and the first register.
    dir->Board()->write_profile([&] {
        // The replacement is a complete profile and not a patch, so the port has to be set again;
        // without it the simulator would no longer be told where to listen.
        Json p = hvt300_board_profile({{"faults", {{"die_after_commands", 2}}}});
        p["ocd_port"] = port;
        return p;
    }());
    ToolRun dies = cli(*dir, {"read-iomux", "--chip", "HVT300", "--ocd-port", std::to_string(port), "--json"});
    EXPECT_EQ(dies.status, 1) << describe(dies);
    EXPECT_TRUE(starts_with(json_of(dies).value("error", ""), "Failed to read IOmux: ")) << dies.out;
    EXPECT_TRUE(starts_with(dies.err, "Failed to read IOmux: ")) << dies.err;
    // The server has to be ended after a failed run too, not just after one that went well.
    expect_no_server(*dir, port);
}

// A stock OpenOCD is read with `mdw`: the lines say so, not `io`.
TEST(Cli, StockOpenOcdLinesNameTheCommandsSent) {
    const uint16_t port = free_loopback_port();
    auto dir = stock_ocd_dir(hv2200_board(), port);
    ToolRun gpio = cli(*dir, {"gpio", "--chip", "HV2200", "gpio0a1", "--ocd-port", std::to_string(port)});
    ASSERT_EQ(gpio.status, 0) << describe(gpio);
    EXPECT_EQ(lines_of(gpio.out).at(0), "gpio0a1    get iomux    cmd=mdw 0xf41a0000    val=0");
    // The first line could be right while later steps still printed the adb form, so the whole
    // output is searched.
    EXPECT_EQ(gpio.out.find("cmd=io "), std::string::npos) << gpio.out;
    expect_no_server(*dir, port);
}

TEST(Cli, DebuggerFailuresGiveTheWindowsMessages) {
    // foreign_on_port starts another server on the port before the run. A {} in err stands for the
    // port, which is chosen anew for each case and so cannot be written into the table.
    struct Case {
        const char* what;
        Json patch;
        std::vector<std::string> args;
        bool foreign_on_port;
        std::string err;  // standard error starts with this
    } cases[] = {
        {"halt not obeyed", {{"halt", "timeout"}}, {"read", "0x0", "--chip", "HV2200"}, false,
         "OpenOCD failed to let cpu halted: halt timeout: timed out while waiting for target halted\n"},
        {"chip without debugger target", nullptr, {"read", "0x0", "--chip", "HVT300"}, false,
         "Connection failed: HVT300 is not a supported debugger target\n"},
        {"port held by another server", nullptr, {"read", "0x0", "--chip", "HV2200"}, true,
         "Another debugger server is using port {}: debugger port in use: "},
        {"no regulator summary", nullptr, {"power-tree"}, false, "OpenOCD did not support to get regulator summary\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t port = free_loopback_port();
        auto dir = ocd_dir(BoardSim::profile_with(c.patch), port);
        // Declared outside the if so that the other server lives until the end of this case and
        // not just while it is being started.
        std::unique_ptr<ForeignServer> foreign;
        if (c.foreign_on_port) foreign = ForeignServer::simulator(port);
        ToolRun run = cli(*dir, ocd_args(port, c.args));
        EXPECT_EQ(run.status, 1) << describe(run);
        std::string err = c.err;
        // Replaces the two characters of {} with the port number. The cases without it are
        // compared as they stand.
        if (auto at = err.find("{}"); at != std::string::npos) err.replace(at, 2, std::to_string(port));
        EXPECT_TRUE(starts_with(run.err, err)) << run.err;
        if (foreign) {
            // lumaro-cli may end the servers it started and no others, so this one must have
            // survived the refused run. The port is still taken by it, which is why the usual
            // check for a free port does not apply here.
            EXPECT_TRUE(foreign->running());
        } else {
            expect_no_server(*dir, port);
        }
    }

    {
        // The port a stock configuration names is the one in use, not ours.
        const uint16_t port = free_loopback_port();
        auto dir = stock_ocd_dir(hv2200_board(), port);
        auto foreign = ForeignServer::simulator(port);
        // No --ocd-port here: the number has to come from telnet_port in the stock configuration,
        // and the message must name that one.
        ToolRun run = cli(*dir, {"read", "0x0", "--chip", "HV2200"});
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_TRUE(starts_with(run.err, "Another debugger server is using port " + std::to_string(port) + ": "))
            << run.err;
    }

    const uint16_t port = free_loopback_port();
    auto dir = ocd_dir(BoardSim::default_profile(), port);
    ::chmod((dir->path() / "bin" / "linux" / "openocd").c_str(), 0644);
    // The bundled server has lost its execute permission, which stops the start even for root. The
    // message must say so, as the adb client's does, instead of reporting a failed connection.
    ToolRun denied = cli(*dir, ocd_args(port, {"read", "0x0", "--chip", "HV2200"}));
    EXPECT_EQ(denied.status, 1);
    EXPECT_TRUE(starts_with(denied.err, "OpenOCD Permission Denied,please chmod: ")) << denied.err;
}

}  // namespace
}  // namespace lumaro
