// The GPIO settings workbook, read back by a reader we did not write
// (openpyxl, run by the system's own Python), so that what we check is what a
// spreadsheet program would see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "model/json.h"
#include "support/temp_dir.h"
#include "xlsx/gpio_workbook.h"
#include "xlsx/workbook.h"
#include "support/chip_json.h"

namespace fs = std::filesystem;
using namespace lumaro;

namespace {

// Debian's openpyxl belongs to the system interpreter, which need not be the
// first python3 on the PATH.
constexpr const char* kPython = "/usr/bin/python3";

// What the reader saw. Sorted objects with logarithmic lookups: a sheet of a
// big chip has tens of thousands of cells.
using Dump = nlohmann::json;

// Prints, as JSON, what openpyxl sees in a workbook: sheet order, the active
// sheet, and per sheet every stored cell (value, alignment, borders, bold),
// merged ranges, column widths and row heights; plus the raw counts of the
// style sheet's borders and cell formats.
constexpr const char* kDumpScript = R"PY(
import json, re, sys, zipfile
import openpyxl

path = sys.argv[1]
wb = openpyxl.load_workbook(path)
out = {"order": wb.sheetnames, "active": wb.active.title, "sheets": {}}
for ws in wb.worksheets:
    cells = {}
    for (row, col), c in sorted(ws._cells.items()):
        b = c.border
        cells[c.coordinate] = {
            "v": c.value, "h": c.alignment.horizontal, "vert": c.alignment.vertical,
            "l": b.left.style, "r": b.right.style, "t": b.top.style, "b": b.bottom.style,
            "bold": bool(c.font.b),
        }
    out["sheets"][ws.title] = {
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "widths": {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth},
        "heights": {str(k): d.height for k, d in ws.row_dimensions.items() if d.height},
        "max_row": ws.max_row,
    }
with zipfile.ZipFile(path) as z:
    styles = z.read("xl/styles.xml").decode()
    def count(tag):
        m = re.search(r"<%s[^>]*count=\"(\d+)\"" % tag, styles)
        return int(m.group(1)) if m else -1
    out["style_counts"] = {"borders": count("borders"), "cellXfs": count("cellXfs")}
    out["entries"] = z.namelist()
print(json.dumps(out))
)PY";

// status keeps -1 when the command could not be started or did not end by itself, for example when
// a signal killed it. out holds standard output; error output is included only if the command
// redirects it.
struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs the command through the shell, so paths have to go through quoted() first. The output is
// read to its end before the process is waited for; otherwise a command that prints more than the
// pipe can hold would block while we wait for it.
CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
    int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code, so the code has to be taken out of it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Inside single quotes the shell takes every character literally except the quote itself. That one
// is written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'.
std::string quoted(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool have_openpyxl() {
    // Asked once per test run: starting the interpreter and importing the package is slow, and the
    // answer is needed by several tests.
    static const bool have = run_command(std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").status == 0;
    return have;
}

// The workbook as openpyxl reads it; an empty object when that fails (the
// failure text goes to the test's output).
Dump read_back(const fs::path& xlsx) {
    // One folder for the whole run, so the script is written at the first call and reused by the
    // later ones.
    static TempDir scripts;
    const fs::path script = scripts.path() / "dump_xlsx.py";
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before Python opens it.
    if (!fs::exists(script)) std::ofstream(script) << kDumpScript;
    CommandResult r = run_command(std::string(kPython) + " " + quoted(script) + " " + quoted(xlsx));
    if (r.status != 0) {
        // Marks the test as failed without ending it, since this function has to return a value. A
        // caller that then uses at() on the empty object gets an exception, which also fails its
        // test.
        ADD_FAILURE() << "openpyxl could not read " << xlsx << ":\n" << r.out;
        return Dump::object();
    }
    return Dump::parse(r.out);
}

std::string read_file(const fs::path& p) {
    // Binary mode and no line handling, so that a comparison with the earlier content is exact.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// File names without their folder, and subfolders are listed but not entered. Being a set, two
// listings can be compared whatever order the file system returns them in.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

fs::path template_path() { return fs::path(LUMARO_SOURCE_DIR) / "template.xlsx"; }

// A template variant written by the same script as the shipped one.
fs::path make_template_variant(const fs::path& dir, const std::string& options) {
    // The name is fixed, so a second variant in the same folder would replace the first.
    const fs::path out = dir / "variant.xlsx";
    // The options are passed on unquoted on purpose: one string can hold several of them, as in
    // "--inline-strings --active-tab 1".
    std::string cmd = std::string(kPython) + " " + quoted(fs::path(LUMARO_SOURCE_DIR) / "scripts" / "make_template.py") +
                      " --out " + quoted(out) + " " + options;
    EXPECT_EQ(run_command(cmd).status, 0) << cmd;
    return out;
}

// Four GPIOs:
//  gpio0a0  the example block: two functions, three pull settings, two
//           settings in every other table (Schmitt "noschmitt" first), drive
//           strength split over two registers with four settings: 22 rows.
//  gpio0a1  no signal, so no pin: one empty row.
//  gpio0a2  one function, one pull setting (lower-case hex as stored), decimal
//           direction values, no output/input/read records, a Schmitt
//           setting that is not "noschmitt".
//  gpio0a3  its pin is of a type the pin table leaves out, and it has no
//           records: eight label rows.
constexpr const char* kChip = R"JSON({
  "chip": "TX1",
  "pin": {
    "P1": {"type": 0, "name": "gpio0_a0/uart0_tx"},
    "P3": {"type": 4, "name": "gpio0_a2"},
    "P4": {"type": 2, "name": "gpio0_a3"}
  },
  "ip": {
    "gpio0": {"mode": [], "signal": ["gpio0_a0", "gpio0_a2", "gpio0_a3"], "map": {
      "gpio0_a0": ["P1", "gpio0a0", "io", "4,4,0", "bus_iomux_gpio0a", "gpio0a0_sel"],
      "gpio0_a2": ["P3", "gpio0a2", "io", "8,4,0", "bus_iomux_gpio0a", "gpio0a2_sel"],
      "gpio0_a3": ["P4", "gpio0a3", "io", "12,4,0", "bus_iomux_gpio0a", "gpio0a3_sel"]
    }},
    "uart0": {"mode": [], "signal": ["uart0_tx"], "map": {
      "uart0_tx": ["P1", "gpio0a0", "io", "4,4,2", "bus_iomux_gpio0a", "gpio0a0_sel"]
    }}
  },
  "iomux_register": {
    "bus_iomux_gpio0a": {"address": 4250894336,
      "fields": ["gpio0a0_sel", "gpio0a2_sel", "gpio0a3_sel"],
      "gpio0a0_sel": [4, 4], "gpio0a2_sel": [8, 4], "gpio0a3_sel": [12, 4]}
  },
  "power_domain": {"vccio_key": [], "pmuio_key": []},
  "gpio_op_data": {
    "members": ["gpio0a0", "gpio0a1", "gpio0a2", "gpio0a3"],
    "set_gpio": {},
    "pull_gpio": {
      "gpio0a0": {"address": "0xFD5F9000", "offset": 0, "length": 2,
                  "normal": "0x00030000", "pullup": "0x00030001", "pulldown": "0x00030002"},
      "gpio0a2": {"address": "0xfd5f9000", "offset": 4, "length": 2, "pullUp": "0x0030001a"}
    },
    "ddr_gpio": {
      "gpio0a0": {"address": "0xFEC50008", "offset": 0, "length": 1, "input": "0x00010000", "output": "0x00010001"},
      "gpio0a2": {"address": "0xFEC50008", "offset": 2, "length": 1, "input": "262144", "output": "262148"}
    },
    "dr_gpio": {
      "gpio0a0": {"address": "0xFEC50000", "offset": 0, "length": 1, "low": "0x00010000", "high": "0x00010001"}
    },
    "input_gpio": {
      "gpio0a0": {"address": "0xFD5F9100", "offset": 0, "length": 1, "disable": "0x00010000", "enable": "0x00010001"}
    },
    "schmitt_gpio": {
      "gpio0a0": {"address": "0xFD5F9200", "offset": 0, "length": 1, "noschmitt": "0x00010000", "schmitt": "0x00010001"},
      "gpio0a2": {"address": "0xFD5F9200", "offset": 2, "length": 1, "schmitt": "0x00040004"}
    },
    "ds_gpio": {
      "gpio0a0": [
        {"address": "0xFD5F9300", "offset": 0, "length": 2, "level0": "0x00030000", "level1": "0x00030001",
         "level2": "0x00030002", "level3": "0x00030003"},
        {"address": "0xFD5F9304", "offset": 8, "length": 1, "level0": "0x01000000", "level1": "0x01000000",
         "level2": "0x01000100", "level3": "0x01000100"}
      ],
      "gpio0a2": {"address": "0xFD5F9310", "offset": 4, "length": 3, "level0": "0x00700000", "level5": "0x00700050"}
    },
    "gpio_read": {
      "gpio0a0": {"address": "0xFEC50070", "offset": 0, "length": 1}
    }
  }
})JSON";

// A fresh copy at each call, for the tests that edit the chip before building a document from it.
Json chip_fixture_json() { return Json::parse(kChip); }
ChipDoc chip_fixture() { return chip_text(kChip); }

// One expected row: nullptr means the cell holds nothing.
struct Row {
    // Row number as in the sheet, counted from 1, and the texts of columns A to G. An empty string
    // is not the same as nullptr: it stands for a cell that is there, with borders and an empty
    // text, such as F23 in the ExtPort row.
    unsigned row;
    const char *a, *b, *c, *d, *e, *f, *g;
};

// clang-format off
const Row kExpected[] = {
    // The example block of gpio0a0, rows 2 to 23.
    {2,  "gpio0a0", "IOmux", "gpio0_a0", "0xFD5F8000", "[4,7]", "0", "io -4 0xFD5F8000 0x00F00000"},
    {3,  nullptr, nullptr, "uart0_tx", "0xFD5F8000", "[4,7]", "2", "io -4 0xFD5F8000 0x00F00020"},
    {4,  nullptr, "Pull", "normal",   "0xFD5F9000", "[0,1]", "0", "io -4 0xFD5F9000 0x00030000"},
    {5,  nullptr, nullptr, "pullup",  "0xFD5F9000", "[0,1]", "1", "io -4 0xFD5F9000 0x00030001"},
    {6,  nullptr, nullptr, "pulldown","0xFD5F9000", "[0,1]", "2", "io -4 0xFD5F9000 0x00030002"},
    {7,  nullptr, "I/O Mode", "input", "0xFEC50008", "[0,0]", "0", "io -4 0xFEC50008 0x00010000"},
    {8,  nullptr, nullptr, "output",  "0xFEC50008", "[0,0]", "1", "io -4 0xFEC50008 0x00010001"},
    {9,  nullptr, "Output", "low",    "0xFEC50000", "[0,0]", "0", "io -4 0xFEC50000 0x00010000"},
    {10, nullptr, nullptr, "high",    "0xFEC50000", "[0,0]", "1", "io -4 0xFEC50000 0x00010001"},
    {11, nullptr, "Input Ctrl", "disable", "0xFD5F9100", "[0,0]", "0", "io -4 0xFD5F9100 0x00010000"},
    {12, nullptr, nullptr, "enable",  "0xFD5F9100", "[0,0]", "1", "io -4 0xFD5F9100 0x00010001"},
    {13, nullptr, "Schmitt", "disable", "0xFD5F9200", "[0,0]", "0", "io -4 0xFD5F9200 0x00010000"},
    {14, nullptr, nullptr, "enable",  "0xFD5F9200", "[0,0]", "1", "io -4 0xFD5F9200 0x00010001"},
    {15, nullptr, "Drive Strength", "level0", "0xFD5F9300", "[0,1]", "0", "io -4 0xFD5F9300 0x00030000"},
    {16, nullptr, nullptr, nullptr,   "0xFD5F9304", "[8,8]", "0", "io -4 0xFD5F9304 0x01000000"},
    {17, nullptr, nullptr, "level1",  "0xFD5F9300", "[0,1]", "1", "io -4 0xFD5F9300 0x00030001"},
    {18, nullptr, nullptr, nullptr,   "0xFD5F9304", "[8,8]", "0", "io -4 0xFD5F9304 0x01000000"},
    {19, nullptr, nullptr, "level2",  "0xFD5F9300", "[0,1]", "2", "io -4 0xFD5F9300 0x00030002"},
    {20, nullptr, nullptr, nullptr,   "0xFD5F9304", "[8,8]", "1", "io -4 0xFD5F9304 0x01000100"},
    {21, nullptr, nullptr, "level3",  "0xFD5F9300", "[0,1]", "3", "io -4 0xFD5F9300 0x00030003"},
    {22, nullptr, nullptr, nullptr,   "0xFD5F9304", "[8,8]", "1", "io -4 0xFD5F9304 0x01000100"},
    {23, nullptr, "ExtPort", "read gpio data in input mode", "0xFEC50070", "[0,0]", "", "io -4 0xFEC50070"},
    // gpio0a1 has no pin.
    {24, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    // gpio0a2.
    {25, "gpio0a2", "IOmux", "gpio0_a2", "0xFD5F8000", "[8,11]", "0", "io -4 0xFD5F8000 0x0F000000"},
    {26, nullptr, "Pull", "pullUp",   "0xfd5f9000", "[4,5]", "1", "io -4 0xfd5f9000 0x0030001a"},
    {27, nullptr, "I/O Mode", "input", "0xFEC50008", "[2,2]", "0", "io -4 0xFEC50008 262144"},
    {28, nullptr, nullptr, "output",  "0xFEC50008", "[2,2]", "1", "io -4 0xFEC50008 262148"},
    {29, nullptr, "Output", nullptr, nullptr, nullptr, nullptr, nullptr},
    {30, nullptr, "Input Ctrl", nullptr, nullptr, nullptr, nullptr, nullptr},
    {31, nullptr, "Schmitt", "enable", "0xFD5F9200", "[2,2]", "1", "io -4 0xFD5F9200 0x00040004"},
    {32, nullptr, "Drive Strength", "level0", "0xFD5F9310", "[4,6]", "0", "io -4 0xFD5F9310 0x00700000"},
    {33, nullptr, nullptr, "level5",  "0xFD5F9310", "[4,6]", "5", "io -4 0xFD5F9310 0x00700050"},
    {34, nullptr, "ExtPort", nullptr, nullptr, nullptr, nullptr, nullptr},
    // gpio0a3: a pin outside the pin table and no records.
    {35, "gpio0a3", "IOmux", nullptr, nullptr, nullptr, nullptr, nullptr},
    {36, nullptr, "Pull", nullptr, nullptr, nullptr, nullptr, nullptr},
    {37, nullptr, "I/O Mode", nullptr, nullptr, nullptr, nullptr, nullptr},
    {38, nullptr, "Output", nullptr, nullptr, nullptr, nullptr, nullptr},
    {39, nullptr, "Input Ctrl", nullptr, nullptr, nullptr, nullptr, nullptr},
    {40, nullptr, "Schmitt", nullptr, nullptr, nullptr, nullptr, nullptr},
    {41, nullptr, "Drive Strength", nullptr, nullptr, nullptr, nullptr, nullptr},
    {42, nullptr, "ExtPort", nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

// Merges as a spreadsheet holds them. One-cell ranges (the single-row Pull
// and Schmitt labels of gpio0a2, the label rows of gpio0a3) are the cell
// itself and are not written.
const std::vector<std::string> kExpectedMerges = {
    "A2:A23",  "B2:B3",   "B4:B6",   "B7:B8",   "B9:B10",  "B11:B12", "B13:B14", "B15:B22", "C15:C16", "C17:C18",
    "C19:C20", "C21:C22", "A25:A34", "B27:B28", "B32:B33", "A35:A42",
};

// Whether a merged range covers the cell other than at its top left corner.
// openpyxl gives such cells the borders of the range's edges itself.
bool inside_merge(unsigned row, unsigned col) {
    // The ranges above span one column with a one-letter name, and this parsing depends on it.
    for (const std::string& m : kExpectedMerges) {
        auto colon = m.find(':');
        unsigned c = static_cast<unsigned>(m[0] - 'A' + 1);
        unsigned first = static_cast<unsigned>(std::stoul(m.substr(1, colon - 1)));
        // Skips the colon and the column letter behind it. For "B15:B22" this gives 22, with 15 as
        // the first row: B16 lies inside, while B15, the corner that holds the label, does not.
        unsigned last = static_cast<unsigned>(std::stoul(m.substr(colon + 2)));
        if (col == c && row > first && row <= last) return true;
    }
    return false;
}

// Compares a sheet with kExpected and kExpectedMerges. Used for the plain export, for a second
// export on top of it and for a template without styles, so what names the variant in the failure
// message.
void expect_rows(const Dump& sheet, const char* what) {
    const Dump& cells = sheet.at("cells");
    for (const Row& row : kExpected) {
        const char* texts[] = {row.a, row.b, row.c, row.d, row.e, row.f, row.g};
        for (unsigned col = 1; col <= 7; ++col) {
            const std::string ref = cell_reference(row.row, col);
            // Adds the variant and the cell to any failure below; without it the message would not
            // say which of the many cells is wrong.
            SCOPED_TRACE(std::string(what) + " " + ref);
            const char* text = texts[col - 1];
            // Looked up without at(), because a cell that is not stored at all is a correct result
            // for an empty one.
            auto it = cells.find(ref);
            if (!text) {
                // Empty cells get neither a value nor a style.
                if (it != cells.end()) {
                    EXPECT_TRUE((*it)["v"].is_null());
                    // The null value was still checked above; just the border checks are skipped,
                    // since openpyxl fills in borders there whatever the file says.
                    if (inside_merge(row.row, col)) continue;
                    EXPECT_TRUE((*it)["l"].is_null());
                    EXPECT_TRUE((*it)["b"].is_null());
                }
                continue;
            }
            // Fatal, because the iterator is used right after. It ends this function only, not the
            // test that called it.
            ASSERT_NE(it, cells.end());
            const Dump& c = *it;
            // The texts are compared as strings, so a field value such as "0" has to be stored as
            // text and not as a number.
            EXPECT_EQ(c["v"], text);
            EXPECT_EQ(c["h"], "center");
            EXPECT_EQ(c["vert"], "center");
            EXPECT_EQ(c["l"], "thin");
            EXPECT_EQ(c["r"], "thin");
            EXPECT_EQ(c["b"], "thin");
            // The cell's own format has left, right and bottom lines but no top one; the line
            // above a cell is the bottom line of the cell over it.
            EXPECT_TRUE(c["t"].is_null());
        }
    }
    // The dump sorts the ranges as text, which puts "A25:A34" before "A2:A23" because "5" sorts
    // before ":". The expected list is kept in reading order and sorted the same way here.
    EXPECT_EQ(sheet.at("merged").get<std::vector<std::string>>(),
              [] {
                  auto m = kExpectedMerges;
                  std::sort(m.begin(), m.end());
                  return m;
              }());
}

// Cells of row 1 only.
Dump heading_of(const Dump& sheet) {
    // Two characters ending in 1 are A1 to Z1. The length test keeps out A11 and AA1, neither of
    // which is a heading cell here.
    Dump out = Dump::object();
    for (const auto& [ref, cell] : sheet.at("cells").items())
        if (ref.size() == 2 && ref[1] == '1') out[ref] = cell;
    return out;
}

// Exports the four-GPIO chip once and reads both the result and the template back once, since each
// reading starts Python. The tests share these dumps and must not change them or the exported
// file, which one of them uses as a template.
class GpioWorkbookExport : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failure here leaves this function but does not keep the tests from starting. SetUp
        // notices that there are no dumps and stops each of them.
        ASSERT_TRUE(have_openpyxl()) << "python3-openpyxl is not installed for " << kPython
                                     << " (scripts/install-deps.sh installs it)";
        dir_ = new TempDir;
        out_ = dir_->path() / "TX1_GPIO.xlsx";
        result_ = export_gpio_workbook(template_path(), out_, chip_fixture());
        // Read back only after a successful export; otherwise the dumps stay null and the result
        // code tells what went wrong.
        if (result_ == GPIO_XLS_OK) {
            exported_ = new Dump(read_back(out_));
            template_ = new Dump(read_back(template_path()));
        }
    }
    // Also right after a set-up that stopped early, since deleting a null pointer does nothing.
    // The pointers are cleared so that a repeated run of the suite starts from nothing.
    static void TearDownTestSuite() {
        delete exported_;
        delete template_;
        delete dir_;
        exported_ = template_ = nullptr;
        dir_ = nullptr;
    }
    // Turns a failed shared set-up into a clear failure of each test, before a null pointer is
    // followed. The last check covers the case where the export worked but openpyxl could not read
    // it: the dump then exists and is empty.
    void SetUp() override {
        ASSERT_EQ(result_, GPIO_XLS_OK);
        ASSERT_NE(exported_, nullptr);
        ASSERT_TRUE(exported_->contains("sheets")) << "read-back failed";
    }

    static inline TempDir* dir_ = nullptr;
    static inline fs::path out_;
    static inline int result_ = 1;
    static inline Dump* exported_ = nullptr;
    static inline Dump* template_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- planning

TEST(GpioWorkbookPlan, ExampleBlockHasTheGroupsInOrder) {
    GpioWorkbookPlan plan = plan_gpio_workbook(chip_fixture());
    // Reduced to tuples so that the whole list can be compared, and printed, in one check.
    std::vector<std::tuple<std::string, std::string, unsigned, unsigned>> groups;
    for (const auto& g : plan.groups)
        if (g.gpio == "gpio0a0") groups.emplace_back(g.gpio, g.label, g.first_row, g.row_count);
    using T = std::tuple<std::string, std::string, unsigned, unsigned>;
    // The groups leave no gap: each first row is the previous one plus its row count, such as 4 +
    // 3 = 7 for I/O Mode. Drive Strength takes eight rows because each of its four settings is
    // written to two registers.
    EXPECT_EQ(groups, (std::vector<T>{{"gpio0a0", "IOmux", 2, 2},
                                      {"gpio0a0", "Pull", 4, 3},
                                      {"gpio0a0", "I/O Mode", 7, 2},
                                      {"gpio0a0", "Output", 9, 2},
                                      {"gpio0a0", "Input Ctrl", 11, 2},
                                      {"gpio0a0", "Schmitt", 13, 2},
                                      {"gpio0a0", "Drive Strength", 15, 8},
                                      {"gpio0a0", "ExtPort", 23, 1}}));
    // One past the last row: the label rows of gpio0a3 end at row 42.
    EXPECT_EQ(plan.end_row, 43u);
    // The plan keeps the single-row merges the writer then finds unnecessary;
    // the IOmux label of a single function is not merged at all.
    auto has_merge = [&](WorkbookMerge m) {
        return std::find(plan.merges.begin(), plan.merges.end(), m) != plan.merges.end();
    };
    // B26, the Pull label of gpio0a2 with its single setting, as first row and column, then last
    // row and column. B25 below is the IOmux label of the same GPIO.
    EXPECT_TRUE(has_merge({26, 2, 26, 2}));
    EXPECT_FALSE(has_merge({25, 2, 25, 2}));
}

TEST(GpioWorkbookPlan, FirstGpioWithoutPinLeavesRowTwoEmpty) {
    Json chip = chip_fixture_json();
    // gpio0a1, the GPIO without a pin, now comes first. It still uses up its one empty row, so the
    // block of gpio0a2 moves down to row 3.
    chip["gpio_op_data"]["members"] = Json::array({"gpio0a1", "gpio0a2"});
    GpioWorkbookPlan plan = plan_gpio_workbook(chip_doc(chip));
    // Fatal, because front() below needs at least one cell. With no cells the loop would also pass
    // without checking anything.
    ASSERT_FALSE(plan.cells.empty());
    for (const auto& c : plan.cells) EXPECT_GE(c.row, 3u);
    EXPECT_EQ(plan.cells.front(), (WorkbookCell{3, GPIO_XLS_COL_GPIO, "gpio0a2"}));
}

TEST(GpioWorkbookPlan, RecordWithoutSettingsKeepsItsLabelRow) {
    // Such a record gives no rows; its label keeps a row of its own instead of
    // being overwritten by the next group's.
    Json chip = chip_fixture_json();
    chip["gpio_op_data"]["members"] = Json::array({"gpio0a2"});
    // A record with a place in the register but no settings, which is different from having no
    // record at all, as gpio0a2 has for this table in the plain chip.
    chip["gpio_op_data"]["dr_gpio"]["gpio0a2"] = Json::parse(R"({"address": "0xFEC50000", "offset": 2, "length": 1})");
    GpioWorkbookPlan plan = plan_gpio_workbook(chip_doc(chip));
    std::map<std::string, unsigned> rows_of;
    for (const auto& g : plan.groups) rows_of[g.label] = g.row_count;
    // A label that is missing altogether fails here too, because the map then gives 0.
    EXPECT_EQ(rows_of["Output"], 1u);
    std::set<std::pair<unsigned, unsigned>> seen;
    // insert reports false when the row and column are already in the set. This is the sign of the
    // overwriting described above, which a check of the final sheet could miss, since the later
    // text simply replaces the earlier one.
    for (const auto& c : plan.cells) EXPECT_TRUE(seen.insert({c.row, c.column}).second) << "cell written twice";
}

// ---------------------------------------------------------------- the workbook

TEST_F(GpioWorkbookExport, RowsValuesMergesAndBordersReadBack) {
    const Dump& sheet = exported_->at("sheets").at("GPIO");
    expect_rows(sheet, "GPIO");
    // The last row of the plan, end_row - 1. A higher number would mean that stray cells or
    // formats were left below the last block.
    EXPECT_EQ(sheet.at("max_row"), 42);
}

TEST_F(GpioWorkbookExport, TemplateHeadingWidthsAndOtherSheetsUntouched) {
    EXPECT_EQ(exported_->at("order"), template_->at("order"));
    EXPECT_EQ(exported_->at("active"), "GPIO");
    const Dump& got = exported_->at("sheets");
    const Dump& want = template_->at("sheets");
    // Compares the heading cells whole, with texts, alignment, borders and bold, against the
    // template as openpyxl reads it. A1 is then checked by itself, so that two equally empty
    // headings would not pass.
    EXPECT_EQ(heading_of(got.at("GPIO")), heading_of(want.at("GPIO")));
    EXPECT_EQ(got.at("GPIO").at("cells").at("A1").at("v"), "GPIO");
    EXPECT_TRUE(got.at("GPIO").at("cells").at("A1").at("bold"));
    EXPECT_EQ(got.at("GPIO").at("widths"), want.at("GPIO").at("widths"));
    EXPECT_EQ(got.at("GPIO").at("heights"), want.at("GPIO").at("heights"));
    // The sheets that get no rows have to come back exactly as they were: cells, merges, widths,
    // heights and last row.
    for (const auto& [name, sheet] : want.items())
        if (name != "GPIO") {
            EXPECT_EQ(got.at(name), sheet) << name;
        }
}

TEST_F(GpioWorkbookExport, StylesAreAddedOnceAndReusedByALaterExport) {
    // The template lacks the centred, bordered format: it is added, once.
    const Dump& before = template_->at("style_counts");
    const Dump& after = exported_->at("style_counts");
    // One new border and one new cell format serve all the cells; adding them per cell would make
    // these counts grow with the number of rows.
    EXPECT_EQ(after["borders"], before["borders"].get<int>() + 1);
    EXPECT_EQ(after["cellXfs"], before["cellXfs"].get<int>() + 1);

    // A workbook that already has it gets no second copy.
    TempDir dir;
    const fs::path again = dir.path() / "again.xlsx";
    // The first export serves as the template here, so it already has the format as well as rows
    // and merges in the places that are written again.
    ASSERT_EQ(export_gpio_workbook(out_, again, chip_fixture()), GPIO_XLS_OK);
    Dump twice = read_back(again);
    EXPECT_EQ(twice.at("style_counts"), after);
    // The full comparison also shows that the merges are not doubled when the template already
    // contains them.
    expect_rows(twice.at("sheets").at("GPIO"), "re-exported");
}

TEST(GpioWorkbookVariants, InlineStringsAndAnotherActiveSheet) {
    ASSERT_TRUE(have_openpyxl());
    TempDir dir;
    // No shared string table, and the second sheet is the active one: the
    // rows go there and the first sheet keeps only its heading.
    const fs::path tmpl = make_template_variant(dir.path(), "--inline-strings --active-tab 1");
    const fs::path out = dir.path() / "out.xlsx";
    ASSERT_EQ(export_gpio_workbook(tmpl, out, chip_fixture()), GPIO_XLS_OK);
    Dump got = read_back(out);
    Dump want = read_back(tmpl);
    EXPECT_EQ(got.at("active"), "Legend");
    EXPECT_EQ(got.at("sheets").at("GPIO"), want.at("sheets").at("GPIO"));
    // The strings are stored in the cells themselves, and the export must not add a shared table
    // that this template does without.
    EXPECT_EQ(std::count(got.at("entries").begin(), got.at("entries").end(), "xl/sharedStrings.xml"), 0);
    // The Legend sheet's own row 1 stays; from row 2 on the export overwrites
    // its texts.
    const Dump& legend = got.at("sheets").at("Legend");
    EXPECT_EQ(legend.at("cells").at("A1"), want.at("sheets").at("Legend").at("cells").at("A1"));
    // The second function of gpio0a0: the field is four bits wide at offset 4, so the value 2
    // becomes 2 << 4 = 0x20, and the field's bits 0xF0 go into the upper half as 0x00F00000.
    EXPECT_EQ(legend.at("cells").at("G3").at("v"), "io -4 0xFD5F8000 0x00F00020");
    // An empty text and not a missing cell: reading a port has no setting value, but the cell is
    // still written and bordered.
    EXPECT_EQ(legend.at("cells").at("F23").at("v"), "");
    // The borders arrive in this sheet too, so the format follows the active sheet and is not tied
    // to the one named GPIO.
    EXPECT_EQ(legend.at("cells").at("A2").at("l"), "thin");
}

TEST(GpioWorkbookVariants, TemplateWithoutStyleSheetGetsOne) {
    ASSERT_TRUE(have_openpyxl());
    TempDir dir;
    // The shipped template with its style sheet, and every reference to it, taken out.
    const fs::path tmpl = dir.path() / "plain.xlsx";
    // Leaving out the part alone would give a damaged workbook. The script also removes the
    // relationship and the content type that point to it, and the s attributes by which cells
    // refer to its formats.
    const std::string strip = R"PY(
import re, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    for name in zin.namelist():
        if name == "xl/styles.xml":
            continue
        text = zin.read(name).decode()
        text = re.sub(r'<Relationship [^>]*/styles"[^>]*/>', "", text)
        text = re.sub(r'<Override PartName="/xl/styles.xml"[^>]*/>', "", text)
        text = re.sub(r' s="[0-9]+"', "", text)
        zout.writestr(name, text)
)PY";
    std::ofstream(dir.path() / "strip.py") << strip;
    // Fatal, since without the stripped file the export below would fail for a different reason
    // than the one tested.
    ASSERT_EQ(run_command(std::string(kPython) + " " + quoted(dir.path() / "strip.py") + " " + quoted(template_path()) +
                          " " + quoted(tmpl))
                  .status,
              0);
    const fs::path out = dir.path() / "out.xlsx";
    ASSERT_EQ(export_gpio_workbook(tmpl, out, chip_fixture()), GPIO_XLS_OK);
    Dump got = read_back(out);
    ASSERT_TRUE(got.contains("entries"));
    // Exactly one: a style sheet was created, and not added twice to the archive.
    EXPECT_EQ(std::count(got.at("entries").begin(), got.at("entries").end(), "xl/styles.xml"), 1);
    // The comparison includes alignment and borders, so the new style sheet has to be linked
    // properly and not merely present in the archive.
    expect_rows(got.at("sheets").at("GPIO"), "without style sheet");
}

TEST(GpioWorkbookResult, MissingTemplateWritesNothing) {
    TempDir dir;
    const fs::path out = dir.path() / "out.xlsx";
    // A missing template has a result code of its own, apart from GPIO_XLS_FAILED, so the caller
    // can tell the two cases apart.
    EXPECT_EQ(export_gpio_workbook(dir.path() / "template.xlsx", out, chip_fixture()), GPIO_XLS_NO_TEMPLATE);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(GpioWorkbookResult, FailureLeavesTheOutputPathAsItWas) {
    // One way for the export to fail per entry: an edit that breaks the chip, a template that is
    // no workbook, or an output folder that does not exist. The two flags are off for the chip
    // edits, so each case has a single cause.
    struct Case {
        const char* what;
        std::function<void(Json&)> break_chip;
        bool garbage_template;
        bool missing_folder;
    };
    const Case cases[] = {
        {"register missing from iomux_register",
         [](Json& c) { c["iomux_register"]["renamed"] = c["iomux_register"]["bus_iomux_gpio0a"];
                       // The register is moved to another name, so its data is still there but the
                       // name that the pins refer to leads nowhere.
                       c["iomux_register"].erase("bus_iomux_gpio0a"); }, false, false},
        {"register without an address",
         [](Json& c) { c["iomux_register"]["bus_iomux_gpio0a"].erase("address"); }, false, false},
        {"setting value that is not a number",
         [](Json& c) { c["gpio_op_data"]["ds_gpio"]["gpio0a2"]["level5"] = "0xZZ"; }, false, false},
        {"per-GPIO table missing", [](Json& c) { c["gpio_op_data"].erase("gpio_read"); }, false, false},
        {"template is not a workbook", [](Json&) {}, true, false},
        {"output folder does not exist", [](Json&) {}, false, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        TempDir dir;
        fs::path tmpl = template_path();
        if (tc.garbage_template) {
            tmpl = dir.path() / "broken-template.xlsx";
            std::ofstream(tmpl) << "not a zip archive";
        }
        const fs::path folder = tc.missing_folder ? dir.path() / "missing" : dir.path();
        const fs::path out = folder / "out.xlsx";
        // Earlier content at the output path, to show that a failed export does not touch it. With
        // the missing folder there is no place to put it.
        if (!tc.missing_folder) std::ofstream(out) << "the previous export";
        // Taken after the broken template and the old export are in place, so any difference later
        // comes from the export itself.
        const auto before = names_in(dir.path());

        // Parsed anew for each case, so the damage of one case does not carry over to the next.
        Json chip = chip_fixture_json();
        tc.break_chip(chip);
        EXPECT_EQ(export_gpio_workbook(tmpl, out, chip_doc(chip)), GPIO_XLS_FAILED);

        // Run for the missing folder as well, where it also shows that the export does not create
        // the folder.
        EXPECT_EQ(names_in(dir.path()), before) << "a partial or temporary file was left";
        if (!tc.missing_folder) {
            EXPECT_EQ(read_file(out), "the previous export");
        }
    }
}

TEST(GpioWorkbookResult, ExportReplacesAnExistingFile) {
    ASSERT_TRUE(have_openpyxl());
    TempDir dir;
    const fs::path out = dir.path() / "out.xlsx";
    std::ofstream(out) << "an older file";
    ASSERT_EQ(export_gpio_workbook(template_path(), out, chip_fixture()), GPIO_XLS_OK);
    // The output is the one file left: whatever the export needs on the way has to be gone after a
    // success too.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"out.xlsx"}));
    Dump got = read_back(out);
    // Reading it back proves that the old text was replaced as a whole; leftovers of it could make
    // the archive unreadable.
    EXPECT_EQ(got.at("sheets").at("GPIO").at("cells").at("A2").at("v"), "gpio0a0");
}

// ---------------------------------------------------------------- sample chip

TEST(GpioWorkbookSample, ExportOfHV2200IsLeftForReview) {
    const fs::path chip_file = fs::path(LUMARO_BUILD_DIR) / "chips" / "HV2200.json";
    // The chip file is a product of the build, so a tree where it has not been generated skips the
    // test and does not fail it.
    if (!fs::exists(chip_file)) GTEST_SKIP() << chip_file << " has not been generated";
    ASSERT_TRUE(have_openpyxl());
    const ChipDoc chip = chip_text(read_file(chip_file));
    // Next to the build folder and not in a temporary one, so the workbook is still there after
    // the run for someone to open.
    const fs::path artifacts = fs::path(LUMARO_BUILD_DIR).parent_path() / "artifacts";
    fs::create_directories(artifacts);
    const fs::path out = artifacts / "HV2200_GPIO.xlsx";
    ASSERT_EQ(export_gpio_workbook(template_path(), out, chip), GPIO_XLS_OK);

    // Every GPIO with a pin has a block with A merged over it, in member order.
    const GpioWorkbookPlan plan = plan_gpio_workbook(chip);
    // The names that the plan puts in column A, in the order in which it lists them. This is the
    // expected result for the sheet read back below.
    std::vector<std::string> planned;
    for (const auto& c : plan.cells)
        if (c.column == GPIO_XLS_COL_GPIO) planned.push_back(c.text);
    ASSERT_FALSE(planned.empty());
    Dump got = read_back(out);
    const Dump& sheet = got.at("sheets").at("GPIO");
    std::vector<std::string> names;
    std::size_t a_merges = 0;
    // A comparison counts as 0 or 1, so this adds up the merged ranges that start in column A.
    for (const auto& m : sheet.at("merged")) a_merges += m.get<std::string>().front() == 'A';
    // Keyed by row number because the dump's keys are sorted as text, where A10 comes before A2.
    // Walking through this map gives the names from top to bottom.
    std::map<unsigned, std::string> column_a;
    for (const auto& [ref, cell] : sheet.at("cells").items())
        if (ref[0] == 'A' && ref[1] >= '0' && ref[1] <= '9' && cell.at("v").is_string())
            column_a[static_cast<unsigned>(std::stoul(ref.substr(1)))] = cell.at("v");
    for (const auto& [row, name] : column_a)
        if (row >= kGpioWorkbookFirstRow) names.push_back(name);
    EXPECT_EQ(names, planned);
    // Holds because a block has at least eight rows, one per label, as gpio0a3 shows. So its A
    // range covers more than one cell and is not among the one-cell ranges that are left out.
    EXPECT_EQ(a_merges, planned.size());
    EXPECT_EQ(heading_of(sheet), heading_of(read_back(template_path()).at("sheets").at("GPIO")));
}

TEST(GpioWorkbookSample, LibreOfficeConvertsTheWorkbook) {
    // The program is optional: a machine without it skips this test, and the reader used by the
    // other tests still covers the contents.
    if (run_command("command -v soffice >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "LibreOffice (soffice) is not installed, so the headless conversion check does not run; "
                        "openpyxl has read the workbook back in the other tests";
    TempDir dir;
    const fs::path out = dir.path() / "TX1_GPIO.xlsx";
    ASSERT_EQ(export_gpio_workbook(template_path(), out, chip_fixture()), GPIO_XLS_OK);
    // A profile of its own keeps this run apart from the user's settings and from an instance that
    // may already be open.
    const std::string profile = "file://" + (dir.path() / "profile").string();
    const std::string cmd = "soffice -env:UserInstallation=" + profile + " --headless --convert-to csv --outdir " +
                            quoted(dir.path()) + " " + quoted(out) + " 2>&1";
    // The command folds error output into standard output, so the assertion below can show why a
    // conversion failed.
    CommandResult r = run_command(cmd);
    ASSERT_EQ(r.status, 0) << r.out;
    // The converter keeps the file's base name and changes the extension, hence the same name with
    // .csv.
    const std::string csv = read_file(dir.path() / "TX1_GPIO.csv");
    // Two texts stand for the whole sheet: the command of the second mux function, from row 3, and
    // the ExtPort text from row 23, the end of the first block. The contents in full are compared
    // through openpyxl elsewhere.
    EXPECT_NE(csv.find("io -4 0xFD5F8000 0x00F00020"), std::string::npos) << csv;
    EXPECT_NE(csv.find("read gpio data in input mode"), std::string::npos);
}
