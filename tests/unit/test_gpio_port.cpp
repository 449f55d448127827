// Reading and modifying one GPIO: the order of the register accesses, the
// Output lines that describe them and what the grid row shows afterwards.
// The board here is a map of registers that can be told to fail one access;
// the GUI tests run the same steps against the simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/gpio_port.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

// gpio0a0: single records everywhere, voltage records; gpio0a1: array pull
// (2 + 1 bits) and array drive strength (2 + 2 bits); gpio0a2: only a mux
// record and voltage records with a bad address.
const Json kOpJson = Json::parse(R"({
  "members": ["gpio0a0", "gpio0a1", "gpio0a2"],
  "set_gpio": {
    "gpio0a0": {"address": "0xFD5F8000", "offset": 4, "length": 4, "value": "0x00f00000"},
    "gpio0a1": {"address": "0xfd5f8000", "offset": 8, "length": 4, "value": "0x0f000000"},
    "gpio0a2": {"address": "0xzz", "offset": 8, "length": 4, "value": "0x0f000000"}
  },
  "pull_gpio": {
    "gpio0a0": {"address": "0xfd5f9000", "offset": 4, "length": 2,
                "none": "0x00300000", "up": "0x00300010", "down": "0x00300020"},
    "gpio0a1": [{"address": "0xfd5f9010", "offset": 0, "length": 2, "none": "0x00030000", "up": "0x00030001",
                 "down": "0x00030002", "keeper": "0x00030003"},
                {"address": "0xfd5f9014", "offset": 0, "length": 1, "none": "0x00010000", "up": "0x00010000",
                 "down": "0x00010000", "keeper": "0x00010001"}]
  },
  "ds_gpio": {
    "gpio0a0": {"address": "0xfd5f9100", "offset": 0, "length": 2, "ds0": "0x00030000", "ds1": "0x00030001"},
    "gpio0a1": [{"address": "0xfd5f9110", "offset": 0, "length": 2, "ds0": "0x00030000", "ds9": "0x00030001"},
                {"address": "0xfd5f9114", "offset": 0, "length": 2, "ds0": "0x00030000", "ds9": "0x00030002"}]
  },
  "schmitt_gpio": {
    "gpio0a0": {"address": "0xfd5fa000", "offset": 0, "length": 1, "noschmitt": "0x00010000", "schmitt": "0x00010001"}
  },
  "ddr_gpio": {
    "gpio0a0": {"address": "0xfd8a0008", "offset": 0, "length": 1, "input": "0x00010000", "output": "0x00010001"}
  },
  "dr_gpio": {
    "gpio0a0": {"address": "0xfd8a0000", "offset": 0, "length": 1, "low": "0x00010000", "high": "0x00010001"}
  },
  "input_gpio": {},
  "gpio_read": {"gpio0a0": {"address": "0xfd8a0070", "offset": 2, "length": 1}},
  "gpio_power_18v": {
    "gpio0a0": {"address": "0xfdc20140", "offset": 0, "length": 1, "on": "0x00010001", "off": "0x00010000"},
    "gpio0a2": {"address": "0xfdc20144", "offset": 0, "length": 1, "on": "0x00010001", "off": "0x00010000"}
  },
  "gpio_power_33v": {
    "gpio0a0": {"address": "0xfdc20148", "offset": 0, "length": 1, "on": "0x00010001", "off": "0x00010000"}
  }
})");
// Shared, unchanging chip for the tests below. A test that needs a different chip copies kOpJson,
// edits the copy and builds a ChipDoc of its own, so no test sees another's edits.
const ChipDoc kOp = chip_doc(kOpJson);

// Registers in a map; accesses are recorded, and one access (by its number,
// counting reads and writes from 1) can be made to fail.
struct FakeBoard {
    // Reading goes through operator[], so an address that was not set up reads as 0 instead of
    // failing. The tests rely on this and list just the registers whose value matters to them.
    std::map<uint32_t, uint32_t> regs;
    // Address and word of the writes that went through, in order; a write that was made to fail is
    // not in here.
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    int accesses = 0;
    // 0 means no failure: the counter is raised before it is compared, so the first access is
    // already number 1.
    int fail_at = 0;

    // Both callbacks hold a pointer to this board, so the board has to outlive the returned
    // object. Calling access() again on the same board goes on with the same count, registers and
    // write list.
    RegisterAccess access() {
        return {[this](uint32_t a) {
                    if (++accesses == fail_at) throw std::runtime_error("read timeout");
                    return regs[a];
                },
                [this](uint32_t a, uint32_t w, const WriteNote&) {
                    // Thrown before anything is stored, so a failed write leaves neither a trace
                    // in writes nor a changed register.
                    if (++accesses == fail_at) throw std::runtime_error("Broken pipe");
                    writes.emplace_back(a, w);
                    // The whole word replaces the old value; nothing is masked or merged. Writing
                    // ds0 leaves 0x30000 in the register.
                    regs[a] = w;
                }};
    }
};

// A chip with no voltage tables is a different case from a chip whose tables lack this GPIO: the
// first gives no vsel lines, the second gives lines saying that the data does not exist.
ChipDoc without_voltage() {
    Json op = kOpJson;
    op.erase("gpio_power_18v");
    op.erase("gpio_power_33v");
    return chip_doc(op);
}

}  // namespace

TEST(GpioPort, ReadEveryStep) {
    FakeBoard board;
    // Each value is read through the offset and length of its record. The ext port holds 0x4 at
    // offset 2, length 1, so (0x4 >> 2) & 1 = 1; pull holds 0x20 at offset 4, length 2, so (0x20
    // >> 4) & 3 = 2, which is the field that "down" writes.
    board.regs = {{0xfd5f8000, 0x00000000}, {0xfd8a0070, 0x4},      {0xfdc20140, 0x0}, {0xfdc20148, 0x1},
                  {0xfd5f9000, 0x20},       {0xfd5f9100, 0x1},      {0xfd5fa000, 0x0}, {0xfd8a0008, 0x1},
                  {0xfd8a0000, 0x1}};
    GpioRowCells cells;
    auto lines = read_gpio_port(kOp, "gpio0a0", board.access(), cells);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gpio0a0    get iomux    cmd=io -l 4 0xfd5f8000    val=0",
                         "gpio0a0    get ext port    cmd=io -l 4 0xfd8a0070    val=1",
                         "gpio0a0    get 1.8 vsel    cmd=io -l 4 0xfdc20140    val=0",
                         "gpio0a0    get 3.3 vsel    cmd=io -l 4 0xfdc20148    val=1",
                         "gpio0a0    get pull    cmd=io -l 4 0xfd5f9000    val=2",
                         "gpio0a0    get drive_strength    cmd=io -l 4 0xfd5f9100    val=1",
                         "gpio0a0    get schmitt    cmd=io -l 4 0xfd5fa000    val=0",
                         "gpio0a0    get io dir    cmd=io -l 4 0xfd8a0008    val=1",
                         "gpio0a0    get output signal    cmd=io -l 4 0xfd8a0000    val=1",
                     }));
    // The mux reading has a line but no cell: its 0 appears nowhere in the row. The voltage cell
    // is "3.3V" because the 1.8 V field read 0 and the 3.3 V field read 1.
    EXPECT_EQ(cells, (GpioRowCells{"1", "down", "ds1", "noschmitt", "output", "high", "3.3V", "High"}));
}

TEST(GpioPort, ReadArraysMissingRecordsAndNoVoltageTables) {
    FakeBoard board;
    // Pull fields 2 and 1 join to 2 + (1 << 2) = 6: "keeper" is 3 + (1 << 2) =
    // 7, so nothing matches; drive-strength fields 1 and 2 join to 9 = ds9.
    board.regs = {{0xfd5f8000, 0x00000300}, {0xfd5f9010, 0x2}, {0xfd5f9014, 0x1},
                  {0xfd5f9110, 0x1},        {0xfd5f9114, 0x2}};
    // The pull and drive-strength cells start with old texts, so the final check can tell a cell
    // that was kept ("up") from one that was replaced ("old" becomes "ds9").
    GpioRowCells cells{"", "up", "old", "", "", "", "", ""};
    // Without the voltage tables both vsel steps drop out silently and seven lines remain. The mux
    // value comes from (0x300 >> 8) & 0xf = 3.
    auto lines = read_gpio_port(without_voltage(), "gpio0a1", board.access(), cells);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gpio0a1    get iomux    cmd=io -l 4 0xfd5f8000    val=3",
                         "gpio0a1    get ext port    data is not existed",
                         "gpio0a1    get pull    cmd0=io -l 4 0xfd5f9010    cmd1=io -l 4 0xfd5f9014    val=6",
                         "gpio0a1    get drive_strength    cmd0=io -l 4 0xfd5f9110    cmd1=io -l 4 0xfd5f9114    val=9",
                         "gpio0a1    get schmitt    data is not existed",
                         "gpio0a1    get io dir    data is not existed",
                         "gpio0a1    get output signal    data is not existed",
                     }));
    // Unmatched and missing readings keep what the row showed.
    EXPECT_EQ(cells, (GpioRowCells{"", "up", "ds9", "", "", "", "", ""}));
}

TEST(GpioPort, ReadVoltageCases) {
    // v18 and v33 are the raw contents of the two select registers, vsel_lines the part of the
    // output about them, and cell what the voltage column shows afterwards. When the 1.8 V field
    // reads 1 the 3.3 V register is not read at all, hence the single line in those cases.
    struct Case {
        uint32_t v18, v33;
        std::vector<std::string> vsel_lines;
        std::string cell;
    } cases[] = {
        {1, 1, {"gpio0a0    get 1.8 vsel    cmd=io -l 4 0xfdc20140    val=1"}, "1.8V"},
        {0, 1,
         {"gpio0a0    get 1.8 vsel    cmd=io -l 4 0xfdc20140    val=0",
          "gpio0a0    get 3.3 vsel    cmd=io -l 4 0xfdc20148    val=1"},
         "3.3V"},
        {0, 0,
         {"gpio0a0    get 1.8 vsel    cmd=io -l 4 0xfdc20140    val=0",
          "gpio0a0    get 3.3 vsel    cmd=io -l 4 0xfdc20148    val=0"},
         "was"},
        // The select field is compared with 1, whatever "on" holds.
        {0x3, 0, {"gpio0a0    get 1.8 vsel    cmd=io -l 4 0xfdc20140    val=1"}, "1.8V"},
    };
    for (const auto& c : cases) {
        FakeBoard board;
        board.regs = {{0xfdc20140, c.v18}, {0xfdc20148, c.v33}};
        GpioRowCells cells;
        // A marker no reading can produce: if it is still there afterwards, the step left the cell
        // alone, as it must when both fields read 0.
        cells[GPIO_GRID_COL_VSEL] = "was";
        auto lines = read_gpio_port(kOp, "gpio0a0", board.access(), cells);
        // Has to stop the test here when lines are missing, since the slice below would otherwise
        // run past the end of the vector.
        ASSERT_GE(lines.size(), 2 + c.vsel_lines.size());
        // The voltage lines start at index 2, after iomux and ext port.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + c.vsel_lines.size()), c.vsel_lines);
        // Seven other steps report whatever the voltage is: iomux, ext port, pull, drive strength,
        // Schmitt, direction and output signal.
        EXPECT_EQ(lines.size(), 7 + c.vsel_lines.size());
        EXPECT_EQ(cells[GPIO_GRID_COL_VSEL], c.cell);
    }

    // A GPIO without a voltage record in a chip that has the tables.
    FakeBoard board;
    GpioRowCells cells;
    // A missing 1.8 V record does not end the voltage step early; the 3.3 V line is reported as
    // well.
    auto lines = read_gpio_port(kOp, "gpio0a1", board.access(), cells);
    EXPECT_EQ(lines[2], "gpio0a1    get 1.8 vsel    data is not existed");
    EXPECT_EQ(lines[3], "gpio0a1    get 3.3 vsel    data is not existed");
}

TEST(GpioPort, ReadFailuresStayInTheirStep) {
    FakeBoard board;
    // Had the pull read worked it would have given (0x10 >> 4) & 3 = 1, "up". The empty cell
    // checked below therefore proves that neither this value nor the old "keep" got through.
    board.regs = {{0xfd5f9000, 0x10}};
    board.fail_at = 5;  // iomux, ext port, 1.8 vsel, 3.3 vsel, then pull fails
    GpioRowCells cells{"", "keep", "", "", "", "", "", ""};
    auto lines = read_gpio_port(kOp, "gpio0a0", board.access(), cells);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "gpio0a0    get pull    cmd=io -l 4 0xfd5f9000    exception!!!");
    // Access 6 follows the failed access 5 as usual. The drive-strength register was not set up,
    // so it reads 0, which is "ds0".
    EXPECT_EQ(lines[5], "gpio0a0    get drive_strength    cmd=io -l 4 0xfd5f9100    val=0");
    // What the row showed was read before, maybe from another board: a
    // failed step empties its cell instead of passing it off as this reading.
    EXPECT_EQ(cells[GPIO_GRID_COL_PULL], "");
    EXPECT_EQ(cells[GPIO_GRID_COL_DS], "ds0");
    EXPECT_TRUE(gpio_line_failed(lines[4]));
    EXPECT_FALSE(gpio_line_failed(lines[5]));

    // Every step failing (the board gone) leaves no cell of the old reading.
    GpioRowCells stale{"1", "up", "ds3", "schmitt", "output", "high", "1.8V", "High"};
    // Unlike FakeBoard, which fails a single access, this one throws on any access.
    RegisterAccess dead{[](uint32_t) -> uint32_t { throw std::runtime_error("read timeout"); },
                        [](uint32_t, uint32_t, const WriteNote&) { throw std::runtime_error("Broken pipe"); }};
    auto all_failed = read_gpio_port(kOp, "gpio0a0", dead, stale);
    // all_of also holds for an empty list, so it is the emptied row below that shows the steps
    // really ran.
    EXPECT_TRUE(std::all_of(all_failed.begin(), all_failed.end(), [](const std::string& l) { return gpio_line_failed(l); }));
    EXPECT_EQ(stale, GpioRowCells{});

    // Data that cannot be parsed: before the command exists the line still
    // names the step.
    FakeBoard other;
    // The mux address "0xzz" of gpio0a2 cannot be parsed, yet the steps after it still run: index
    // 2 is the 1.8 V reading from that GPIO's own valid record.
    auto bad = read_gpio_port(kOp, "gpio0a2", other.access(), cells);
    EXPECT_EQ(bad[0], "gpio0a2    get iomux    exception!!!");
    EXPECT_EQ(bad[2], "gpio0a2    get 1.8 vsel    cmd=io -l 4 0xfdc20144    val=0");

    Json op = kOpJson;
    // Breaks a setting's value and leaves the address intact, so the failure comes after the read.
    // The line then already holds the command and val=2, and the error piece is added behind them.
    op["pull_gpio"]["gpio0a0"]["up"] = "0xnothex";
    FakeBoard third;
    third.regs = {{0xfd5f9000, 0x20}};
    auto lines3 = read_gpio_port(chip_doc(op), "gpio0a0", third.access(), cells);
    EXPECT_EQ(lines3[4], "gpio0a0    get pull    cmd=io -l 4 0xfd5f9000    val=2    exception!!!");
}

TEST(GpioPort, PropertyLists) {
    // For an array record such as pull, the setting names appear once in the list, not once per
    // register. A table without a record for this GPIO gives an empty list.
    auto lists = gpio_property_lists(kOp, "gpio0a1");
    EXPECT_EQ(lists[GPIO_PROP_PULL], (std::vector<std::string>{"none", "up", "down", "keeper"}));
    EXPECT_EQ(lists[GPIO_PROP_DS], (std::vector<std::string>{"ds0", "ds9"}));
    EXPECT_TRUE(lists[GPIO_PROP_SMT].empty());
    EXPECT_TRUE(lists[GPIO_PROP_DDR].empty());
    // Offered whenever the chip has both tables, with or without records.
    EXPECT_EQ(lists[GPIO_PROP_VSEL], (std::vector<std::string>{"1.8V", "3.3V"}));
    EXPECT_TRUE(gpio_property_lists(without_voltage(), "gpio0a0")[GPIO_PROP_VSEL].empty());

    GpioRowCells cells{"1", "up", "ds1", "schmitt", "input", "low", "1.8V", "High"};
    // The six properties are the row's cells without the first and the last; "1" and "High" are
    // readings that cannot be chosen.
    EXPECT_EQ(gpio_property_texts(cells), (GpioProperties{"up", "ds1", "schmitt", "input", "low", "1.8V"}));
}

TEST(GpioPort, WriteOnlyWhatChanged) {
    FakeBoard board;
    GpioRowCells cells{"1", "up", "ds1", "schmitt", "input", "low", "", "High"};
    // Compared with the cells above, drive strength and direction differ, so two writes are due.
    // The empty voltage choice equals its empty cell and counts as unchanged.
    GpioProperties chosen{"up", "ds0", "schmitt", "output", "low", ""};
    auto lines = write_gpio_port(kOp, "gpio0a0", chosen, board.access(), cells);
    // The word is printed without leading zeros: the stored "0x00030000" becomes 0x30000.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gpio0a0    set drive strength as ds0    cmd=io -4 0xfd5f9100 0x30000",
                         "gpio0a0    set ddr as output    cmd=io -4 0xfd8a0008 0x10001",
                     }));
    EXPECT_EQ(board.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0xfd5f9100, 0x30000}, {0xfd8a0008, 0x10001}}));
    // A successful write puts the chosen name in its cell. That is what turns the repeated call
    // below into one without any work.
    EXPECT_EQ(cells, (GpioRowCells{"1", "up", "ds0", "schmitt", "output", "low", "", "High"}));

    // The same choices again: nothing to write, no lines.
    EXPECT_TRUE(write_gpio_port(kOp, "gpio0a0", chosen, board.access(), cells).empty());
    EXPECT_EQ(board.writes.size(), 2u);

    // After Clear every chosen setting differs from the empty cells.
    GpioRowCells cleared;
    // Five of the six choices are filled in, so five lines are expected. The level is the last of
    // them, after the direction.
    auto all = write_gpio_port(without_voltage(), "gpio0a0", {"none", "ds1", "schmitt", "input", "high", ""},
                               board.access(), cleared);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(all[4], "gpio0a0    set dr as high    cmd=io -4 0xfd8a0000 0x10001");
}

TEST(GpioPort, WriteMissingChoicesAndRecords) {
    // An empty choice against a filled cell counts as a change, so it is looked up, not skipped.
    // Pull has a record here but no setting with an empty name, Schmitt has no record at all, and
    // both end in the same message. Drive strength is empty on both sides and gives no line.
    FakeBoard board;
    // Cells that show names the lists do not hold leave the choices empty.
    GpioRowCells cells{"", "strange", "", "odd", "", "", "3.3V", ""};
    auto lines = write_gpio_port(kOp, "gpio0a1", {"", "", "", "", "", "1.8V"}, board.access(), cells);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gpio0a1    set pull failed    data is not existed",
                         "gpio0a1    set schmitt failed    data is not existed",
                         "gpio0a1    set vsel failed    data is not existed",
                     }));
    EXPECT_TRUE(board.writes.empty());
    EXPECT_EQ(cells, (GpioRowCells{"", "strange", "", "odd", "", "", "3.3V", ""}));
}

TEST(GpioPort, WriteArrayRecordsAndFailingSecondWrite) {
    FakeBoard board;
    GpioRowCells cells;
    // One choice becomes one word per record, each taken under the same setting name: 0x30003 for
    // the first register and 0x10001 for the second, reported together in a single line.
    auto lines = write_gpio_port(kOp, "gpio0a1", {"keeper", "", "", "", "", ""}, board.access(), cells);
    EXPECT_EQ(lines, (std::vector<std::string>{"gpio0a1    set pull as keeper    cmd0=io -4 0xfd5f9010 0x30003"
                                               "    cmd1=io -4 0xfd5f9014 0x10001"}));
    EXPECT_EQ(cells[GPIO_GRID_COL_PULL], "keeper");

    FakeBoard failing;
    // The first register is written and the second is not.
    failing.fail_at = 2;
    GpioRowCells shown;
    shown[GPIO_GRID_COL_PULL] = "none";
    auto failed = write_gpio_port(kOp, "gpio0a1", {"up", "", "", "", "", ""}, failing.access(), shown);
    // The second command is in the line although its write failed: the text is added before the
    // access, so the reader sees which one broke.
    EXPECT_EQ(failed, (std::vector<std::string>{"gpio0a1    set pull as up    cmd0=io -4 0xfd5f9010 0x30001"
                                                "    cmd1=io -4 0xfd5f9014 0x10000    exception!!!"}));
    // The first word stays on the board; nothing is rolled back. The cell keeps "none" because the
    // setting as a whole did not go through.
    EXPECT_EQ(failing.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0xfd5f9010, 0x30001}}));
    EXPECT_EQ(shown[GPIO_GRID_COL_PULL], "none");

    // A failure in one item does not stop the next.
    FakeBoard first_fails;
    first_fails.fail_at = 1;
    GpioRowCells row;
    // The pull write is access 1 and fails, the drive-strength write is access 2 and succeeds, so
    // just the second cell changes.
    auto two = write_gpio_port(kOp, "gpio0a0", {"up", "ds1", "", "", "", ""}, first_fails.access(), row);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], "gpio0a0    set pull as up    cmd=io -4 0xfd5f9000 0x300010    exception!!!");
    EXPECT_EQ(two[1], "gpio0a0    set drive strength as ds1    cmd=io -4 0xfd5f9100 0x30001");
    EXPECT_EQ(row[GPIO_GRID_COL_PULL], "");
    EXPECT_EQ(row[GPIO_GRID_COL_DS], "ds1");
}

TEST(GpioPort, WriteVoltageOrder) {
    struct Case {
        // Both choices write the 1.8 V register first and the 3.3 V register second; what differs
        // is which one gets its "on" word.
        const char* chosen;
        std::vector<std::string> lines;
        std::vector<std::pair<uint32_t, uint32_t>> writes;
    } cases[] = {
        {"1.8V",
         {"gpio0a0    set 1.8V as on    cmd=io -4 0xfdc20140 0x10001",
          "gpio0a0    set 3.3V as off    cmd=io -4 0xfdc20148 0x10000"},
         {{0xfdc20140, 0x10001}, {0xfdc20148, 0x10000}}},
        {"3.3V",
         {"gpio0a0    set 1.8V as off    cmd=io -4 0xfdc20140 0x10000",
          "gpio0a0    set 3.3V as on    cmd=io -4 0xfdc20148 0x10001"},
         {{0xfdc20140, 0x10000}, {0xfdc20148, 0x10001}}},
    };
    for (const auto& c : cases) {
        FakeBoard board;
        GpioRowCells cells;
        GpioProperties chosen;
        chosen[GPIO_PROP_VSEL] = c.chosen;
        EXPECT_EQ(write_gpio_port(kOp, "gpio0a0", chosen, board.access(), cells), c.lines) << c.chosen;
        EXPECT_EQ(board.writes, c.writes) << c.chosen;
        EXPECT_EQ(cells[GPIO_GRID_COL_VSEL], c.chosen);
    }

    // The second write fails: both lines, no error piece, the cell stays.
    FakeBoard board;
    board.fail_at = 2;
    GpioRowCells cells;
    cells[GPIO_GRID_COL_VSEL] = "1.8V";
    auto lines = write_gpio_port(kOp, "gpio0a0", {"", "", "", "", "", "3.3V"}, board.access(), cells);
    // The output cannot be told from that of a successful switch; the unchanged cell is what shows
    // the failure.
    EXPECT_EQ(lines, cases[1].lines);
    EXPECT_EQ(cells[GPIO_GRID_COL_VSEL], "1.8V");

    // A 1.8 V record without its 3.3 V partner.
    FakeBoard none;
    // gpio0a2 has a 1.8 V record only. Both records must be found before either is written,
    // otherwise the 1.8 V side would be switched off with nothing to turn on.
    GpioRowCells row;
    EXPECT_EQ(write_gpio_port(kOp, "gpio0a2", {"", "", "", "", "", "3.3V"}, none.access(), row),
              (std::vector<std::string>{"gpio0a2    set vsel failed    data is not existed"}));
    EXPECT_TRUE(none.writes.empty());
}
