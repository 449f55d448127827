// The IO domain page in the real window, against the simulated board: the
// regulator tree and supply grid from the board's regulator summary, the IO
// voltage selection read from the sample chip HV2200's select register, the
// tree search, and what closing the chip leaves.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/dataview.h>
#include <wx/uiaction.h>

#include "device/device.h"
#include "gui/gui_support.h"
#include "pages/gpio_panel.h"
#include "pages/gpio_prop_dlg.h"
#include "pages/regulator_panel.h"
#include "shell/output_panel.h"
#include "support/boardsim_fixture.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

// HV2200's voltage-select register: the 1.8 V bit of its n-th selectable
// domain (vccio1, vccio3, vccio4, vccio6, pmuio2) is bit n, the 3.3 V bit is
// bit n + 8, both read from this one address.
constexpr const char* kVselRegister = "0xf4180140";
// vccio1 3.3 V, vccio3 1.8 V, vccio4 neither, vccio6 both (1.8 V is asked
// first), pmuio2 3.3 V.
constexpr const char* kVselWord = "0x0000190a";

const std::vector<std::vector<std::string>> kVselRows = {
    {"vccio1", "3.3V"}, {"vccio2", "1.8V"}, {"vccio3", "1.8V"}, {"vccio4", ""},
    {"vccio5", "3.3V"}, {"vccio6", "1.8V"}, {"pmuio1", "1.8V"}, {"pmuio2", "3.3V"},
};

Json regulator(const std::string& name, int mv, Json consumers, Json children = Json::array(), int min_mv = 0,
               int max_mv = 0) {
    return {{"name", name},          {"use", 1},
            {"open", 1},             {"bypass", 0},
            {"opmode", "normal"},    {"voltage_mv", mv},
            {"current_ma", 0},       {"min_mv", min_mv ? min_mv : mv},
            {"max_mv", max_mv ? max_mv : mv}, {"consumers", std::move(consumers)},
            {"children", std::move(children)}};
}

Json consumer(const std::string& name, int min_mv = 1800, int max_mv = 3300, int use = 1, int current_ma = 0) {
    return {{"name", name},          {"use", use},        {"current_ma", current_ma},
            {"load", current_ma > 0}, {"min_mv", min_mv}, {"max_mv", max_mv}};
}

// A board whose IO domains are fed as on a real one: vccio4 from the 1.8 V
// rail (and, later in the summary, once more from the 3.3 V rail), pmuio2
// from the 3.3 V rail, vccio1 from an LDO below it.
Json board_profile(int die_after_commands = 0) {
    Json p = BoardSim::default_profile();
    // HV2200's identity register stays: the debugger checks it at Connect.
    p["registers"] = {{kVselRegister, kVselWord}, {"0xf4180ff0", "0x00012200"}};
    p["mask_registers"] = Json::array({kVselRegister});
    p["read_only"] = Json::array();
    p["faults"]["die_after_commands"] = die_after_commands;
    const std::string io = "fe000000.syscon:io-domains-";
    p["regulators"] = Json::array({regulator(
        "vcc_sys", 5000, Json::array(),
        Json::array({
            regulator("vcc_1v8_s0", 1800,
                      Json::array({consumer(io + "vccio4"), consumer("f4400000.saradc-vccadc", 1800, 1800)})),
            regulator("vcc_3v3_s0", 3300,
                      Json::array({consumer(io + "pmuio2"), consumer(io + "vccio4"),
                                   consumer("fe310000.mmc-vmmc", 3300, 3400, 0, 10)}),
                      Json::array({regulator("ldo3_vccio1_s0", 3300, Json::array({consumer(io + "vccio1")}),
                                             Json::array(), 1800, 3300)})),
            regulator("vdd_cpu_s0", 850, Json::array({consumer("cpu0-cpu", 750, 1050)}), Json::array(), 550, 1150),
        }))});
    return p;
}

// The same board, except that vccio4 is set to 1.8 V and its first feed is
// an LDO at 3.3 V: the one mismatch of the board.
Json mismatched_profile() {
    Json p = board_profile();
    p["registers"][kVselRegister] = "0x0000190e";
    const std::string io = "fe000000.syscon:io-domains-";
    Json& rails = p["regulators"][0]["children"];
    rails.insert(rails.begin(), regulator("ldo5_vccio4_s0", 3300, Json::array({consumer(io + "vccio4")})));
    return p;
}

class IoDomainPage : public FrameFixture {
protected:
    void OpenBoard(const Json& profile, const std::string& chip = "HV2200", const std::string& language = "eng",
                   bool openocd = false) {
        Json config = default_config(language);
        config["DEVICE"] = openocd ? "OpenOCD" : "ADB";
        OpenWith([&](ProgramDir& dir) { dir.InstallBoard(profile); }, config);
        OpenChip(chip);
        _page = _frame->FindPage<RegulatorPanelEx>(_frame->DebugNotebook(), "IO domain");
        ASSERT_NE(_page, nullptr);
        auto* notebook = _frame->DebugNotebook();
        notebook->SetSelection(notebook->GetPageIndex(_page));
        pump();
    }

    void ConnectBoard() {
        Command(TOOL_CONNECT);
        ASSERT_NE(_frame->CurrentDevice(), nullptr);
        ASSERT_TRUE(_frame->CurrentDevice()->HasConnected());
    }

    void TearDown() override {
        _page = nullptr;
        FrameFixture::TearDown();
    }

    static void Click(wxWindow* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }

    // Types the text into the search box and presses Enter.
    void Search(const std::string& text) {
        _page->SearchBox()->ChangeValue(to_wx(text));
        wxCommandEvent event(wxEVT_TEXT_ENTER, _page->SearchBox()->GetId());
        event.SetEventObject(_page->SearchBox());
        event.SetString(to_wx(text));
        _page->SearchBox()->ProcessWindowEvent(event);
    }

    // Runs a command that must not show any dialog.
    static void WithoutDialog(const std::function<void()>& run) {
        GuiTestHook hook(__FILE__, __LINE__, __func__);
        run();
        hook.CheckUnmetExpectations();
    }

    void FetchTree() { WithoutDialog([&] { Click(_page->PowerTreeButton()); }); }

    std::pair<bool, bool> ButtonsEnabled() {
        _page->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return {_page->PowerTreeButton()->IsEnabled(), _page->VselButton()->IsEnabled()};
    }

    static std::vector<std::vector<std::string>> Rows(wxGrid* grid) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < grid->GetNumberRows(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < grid->GetNumberCols(); ++c) rows.back().push_back(from_wx(grid->GetCellValue(r, c)));
        }
        return rows;
    }

    static std::vector<std::string> Labels(wxGrid* grid) {
        std::vector<std::string> labels;
        for (int c = 0; c < grid->GetNumberCols(); ++c) labels.push_back(from_wx(grid->GetColLabelValue(c)));
        return labels;
    }

    static int Depth(wxTreeListCtrl* tree, wxTreeListItem item) {
        int depth = 0;
        for (item = tree->GetItemParent(item); item != tree->GetRootItem(); item = tree->GetItemParent(item)) ++depth;
        return depth;
    }

    // "depth name" for every item of the tree view, in order.
    std::vector<std::string> TreeShape() const {
        wxTreeListCtrl* tree = _page->TreeList();
        std::vector<std::string> shape;
        for (wxTreeListItem item = tree->GetFirstItem(); item.IsOk(); item = tree->GetNextItem(item))
            shape.push_back(std::to_string(Depth(tree, item)) + " " + from_wx(tree->GetItemText(item)));
        return shape;
    }

    wxTreeListItem FindItem(const std::string& name) const {
        wxTreeListCtrl* tree = _page->TreeList();
        for (wxTreeListItem item = tree->GetFirstItem(); item.IsOk(); item = tree->GetNextItem(item))
            if (from_wx(tree->GetItemText(item)) == name) return item;
        ADD_FAILURE() << "no item " << name;
        return {};
    }

    std::vector<std::string> ItemColumns(const std::string& name) const {
        wxTreeListCtrl* tree = _page->TreeList();
        wxTreeListItem item = FindItem(name);
        std::vector<std::string> texts;
        for (unsigned c = 0; item.IsOk() && c < tree->GetColumnCount(); ++c)
            texts.push_back(from_wx(tree->GetItemText(item, c)));
        return texts;
    }

    std::string Selected() const {
        wxTreeListItem item = _page->TreeList()->GetSelection();
        return item.IsOk() ? from_wx(_page->TreeList()->GetItemText(item)) : std::string("(none)");
    }

    RegulatorPanelEx* _page = nullptr;
};

const std::vector<std::string> kTreeShape = {
    "0 PowerTree",
    "1 vcc_sys",
    "2 vcc_1v8_s0",
    "3 fe000000.syscon:io-domains-vccio4",
    "3 f4400000.saradc-vccadc",
    "2 vcc_3v3_s0",
    "3 fe000000.syscon:io-domains-pmuio2",
    "3 fe000000.syscon:io-domains-vccio4",
    "3 fe310000.mmc-vmmc",
    "3 ldo3_vccio1_s0",
    "4 fe000000.syscon:io-domains-vccio1",
    "2 vdd_cpu_s0",
    "3 cpu0-cpu",
};

const std::vector<std::vector<std::string>> kSupplyRows = {
    {"vccio1", "ldo3_vccio1_s0", "3300mV"},
    {"vccio4", "vcc_1v8_s0", "1800mV"},
    {"pmuio2", "vcc_3v3_s0", "3300mV"},
};

}  // namespace

TEST_F(IoDomainPage, PowerTreeAndSupplyGridFromTheBoardSummary) {
    OpenBoard(board_profile());
    EXPECT_EQ(Labels(_page->SupplyGrid()), (std::vector<std::string>{"Domain", "Supply", "Voltage"}));
    EXPECT_EQ(Labels(_page->VselGrid()), (std::vector<std::string>{"Domain", "Vsel"}));
    EXPECT_EQ(_page->SupplyGrid()->GetColSize(1), 150);
    EXPECT_EQ(_page->TreeList()->GetColumnCount(), 0u);
    ConnectBoard();
    FetchTree();
    pump();  // column widths are known once the view is laid out

    wxTreeListCtrl* tree = _page->TreeList();
    const std::vector<std::string> titles = {"regulator", "use", "open", "bypass", "opmode",
                                             "voltage",   "current", "min", "max"};
    ASSERT_EQ(tree->GetColumnCount(), titles.size());
    for (unsigned c = 0; c < titles.size(); ++c) {
        SCOPED_TRACE(titles[c]);
        EXPECT_EQ(from_wx(tree->GetDataView()->GetColumn(c)->GetTitle()), titles[c]);
        EXPECT_GT(tree->GetColumnWidth(c), text_width(tree, tree->GetFont().Bold(), titles[c]));
    }
    // Every text fits its column, the consumers' long names included.
    for (wxTreeListItem item = tree->GetFirstItem(); item.IsOk(); item = tree->GetNextItem(item)) {
        for (unsigned c = 0; c < titles.size(); ++c) {
            SCOPED_TRACE(from_wx(tree->GetItemText(item, c)));
            EXPECT_GT(tree->GetColumnWidth(c), text_width(tree, tree->GetFont(), tree->GetItemText(item, c)));
        }
    }
    EXPECT_EQ(TreeShape(), kTreeShape);
    // A regulator fills every column; a consumer prints its enable count,
    // load and voltage range, never a voltage of its own.
    EXPECT_EQ(ItemColumns("vcc_1v8_s0"), (std::vector<std::string>{"vcc_1v8_s0", "1", "1", "0", "normal", "1800mV",
                                                                    "0mA", "1800mV", "1800mV"}));
    EXPECT_EQ(ItemColumns("fe310000.mmc-vmmc"), (std::vector<std::string>{"fe310000.mmc-vmmc", "0", "", "", "", "",
                                                                           "10mA*", "3300mV", "3400mV"}));
    EXPECT_EQ(ItemColumns("fe000000.syscon:io-domains-pmuio2"),
              (std::vector<std::string>{"fe000000.syscon:io-domains-pmuio2", "1", "", "", "", "", "0mA", "1800mV",
                                        "3300mV"}));
    // Every level is open, and the columns fitted to their texts leave room
    // for the limits at the right end (the tree panel is wider than their sum).
    for (wxTreeListItem item = tree->GetFirstItem(); item.IsOk(); item = tree->GetNextItem(item))
        if (tree->GetFirstChild(item).IsOk()) {
            EXPECT_TRUE(tree->IsExpanded(item)) << tree->GetItemText(item);
        }
    int all_columns = 0;
    for (unsigned c = 0; c < titles.size(); ++c) all_columns += tree->GetColumnWidth(c);
    EXPECT_LT(all_columns, tree->GetClientSize().GetWidth());

    EXPECT_EQ(Rows(_page->SupplyGrid()), kSupplyRows);
    EXPECT_EQ(_page->SupplyGrid()->GetColLabelSize(), 30);

    // Fetching again rebuilds the same view, columns included.
    FetchTree();
    EXPECT_EQ(tree->GetColumnCount(), titles.size());
    EXPECT_EQ(TreeShape(), kTreeShape);
    EXPECT_EQ(Rows(_page->SupplyGrid()), kSupplyRows);
}

TEST_F(IoDomainPage, KernelBefore420HasNoOpmodeAndConsumersPrintMinAndMax) {
    Json profile = board_profile();
    profile["summary_format"] = "old";
    OpenBoard(profile);
    ConnectBoard();
    FetchTree();
    ASSERT_EQ(_page->TreeList()->GetColumnCount(), 8u);
    EXPECT_EQ(TreeShape(), kTreeShape);
    EXPECT_EQ(ItemColumns("vcc_1v8_s0"),
              (std::vector<std::string>{"vcc_1v8_s0", "1", "1", "0", "1800mV", "0mA", "1800mV", "1800mV"}));
    EXPECT_EQ(ItemColumns("fe310000.mmc-vmmc"),
              (std::vector<std::string>{"fe310000.mmc-vmmc", "", "", "", "", "", "3300mV", "3400mV"}));
    EXPECT_EQ(Rows(_page->SupplyGrid()), kSupplyRows);
}

// A kernel that names no domain on its IO-domain consumers: the supply grid
// says that nothing was checked and why, in both languages, and so does the
// Output page.
TEST_F(IoDomainPage, ConsumersWithoutDomainsSayTheVoltagesWereNotChecked) {
    Json profile = board_profile();
    for (Json& rail : profile["regulators"][0]["children"])
        for (Json& consumer : rail["consumers"])
            if (consumer["name"].get<std::string>().find("io-domains") != std::string::npos)
                consumer["name"] = "fe000000.syscon:io-domains";
    for (Json& consumer : profile["regulators"][0]["children"][1]["children"][0]["consumers"])
        consumer["name"] = "fe000000.syscon:io-domains";
    for (bool cn : {false, true}) {
        SCOPED_TRACE(cn ? "cn" : "eng");
        OpenBoard(profile, "HV2200", cn ? "cn" : "eng");
        ConnectBoard();
        FetchTree();
        const std::string why =
            cn ? "未检查IO电压:内核给出的IO域用电设备名称中没有电源域(fe000000.syscon:io-domains),无法把电源对应到电源域"
               : "IO voltages not checked: the kernel names its IO-domain consumers without their domain "
                 "(fe000000.syscon:io-domains), so no supply can be matched to a domain";
        ASSERT_EQ(_page->SupplyGrid()->GetNumberRows(), 1);
        EXPECT_EQ(from_wx(_page->SupplyGrid()->GetCellValue(0, 0)), why);
        pump();  // the line reaches the Output page as an event
        const std::vector<std::string> out = _frame->Output()->Lines();
        EXPECT_NE(std::find(out.begin(), out.end(), why), out.end()) << ::testing::PrintToString(out);
        save_screenshot(_frame, cn ? "io_domain_unchecked_cn.png" : "io_domain_unchecked.png");
        TearDown();
    }
}

TEST_F(IoDomainPage, UnreadableSummarySaysWhy) {
    Json profile = board_profile();
    profile["summary_format"] = "unreadable";
    OpenBoard(profile);
    ConnectBoard();
    wxTEST_DIALOG(Click(_page->PowerTreeButton()),
                  expect_error("Failed to get power tree").WithDetail("Permission denied"));
    EXPECT_FALSE(_page->HoldsTree());
}

TEST_F(IoDomainPage, SearchStepsThroughMatchesAndWraps) {
    OpenBoard(board_profile());
    Search("vcc");  // no tree yet: nothing happens
    EXPECT_EQ(Selected(), "(none)");
    ConnectBoard();
    FetchTree();

    _page->TreeList()->Select(_page->TreeList()->GetFirstItem());
    ASSERT_EQ(Selected(), "PowerTree");
    // Any letter case; a match deep in a closed branch is shown and selected.
    for (const char* expected : {"vcc_1v8_s0", "vcc_3v3_s0", "ldo3_vccio1_s0", "vdd_cpu_s0", "vcc_1v8_s0"}) {
        Search("_S0");
        EXPECT_EQ(Selected(), expected);
    }
    Search("nothing like this");
    EXPECT_EQ(Selected(), "vcc_1v8_s0");
    // A selection that is no match of the new text starts at its first match.
    Search("VMMC");
    EXPECT_EQ(Selected(), "fe310000.mmc-vmmc");
    Search("io-domains");
    EXPECT_EQ(Selected(), "fe000000.syscon:io-domains-vccio4");
    // The empty text matches every regulator and consumer, never the top item.
    Search("");
    EXPECT_EQ(Selected(), "f4400000.saradc-vccadc");
}

TEST_F(IoDomainPage, SummaryThatFailsKeepsTheViewButNotTheSearch) {
    // The board's link drops on its third command (Connect runs two: the
    // shell's check and the board's identity): the second fetch gets no
    // reply, and the device is no longer connected after it.
    OpenBoard(board_profile(3));
    ConnectBoard();
    FetchTree();
    ASSERT_EQ(TreeShape(), kTreeShape);

    wxTEST_DIALOG(Click(_page->PowerTreeButton()), expect_error("Failed to get power tree"));
    EXPECT_FALSE(_page->HoldsTree());
    EXPECT_EQ(TreeShape(), kTreeShape);
    EXPECT_EQ(Rows(_page->SupplyGrid()), kSupplyRows);
    _page->TreeList()->Select(_page->TreeList()->GetFirstItem());
    Search("vcc");
    EXPECT_EQ(Selected(), "PowerTree");

    EXPECT_FALSE(_frame->CurrentDevice()->HasConnected());
    EXPECT_EQ(ButtonsEnabled(), std::make_pair(false, false));
    EXPECT_EQ(TreeShape(), kTreeShape);
    EXPECT_EQ(Rows(_page->SupplyGrid()), kSupplyRows);
}

TEST_F(IoDomainPage, VselReadsTheSelectRegister) {
    struct Case {
        const char* what;
        int die_after_commands;
        bool ok;
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        // Connecting runs two commands (the shell's check, the board's
        // identity); the five selectable domains share one register, and it
        // is read once for all of them.
        {"one read for every domain", 3, true, kVselRows},
        // That read fails: the listing ends at the first domain that needs it,
        // its cell empty.
        {"read error", 2, false, {{"vccio1", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenBoard(board_profile(c.die_after_commands));
        ConnectBoard();
        if (c.ok) {
            wxTEST_DIALOG(Click(_page->VselButton()), expect_info("Read Vsel ok"));
        } else {
            wxTEST_DIALOG(Click(_page->VselButton()), expect_error("Read Vsel failed"));
        }
        EXPECT_EQ(Rows(_page->VselGrid()), c.rows);
        TearDown();
    }
}

TEST_F(IoDomainPage, ChipWithoutVoltageSelectData) {
    OpenBoard(board_profile(), "HVT100");
    ConnectBoard();
    wxTEST_DIALOG(Click(_page->VselButton()), expect_error("Current chip  do vsel automatically"));
    EXPECT_EQ(_page->VselGrid()->GetNumberRows(), 0);
}

TEST_F(IoDomainPage, OpenOcdHasNoSummaryButReadsVsel) {
    OpenBoard(board_profile(), "HV2200", "eng", true);
    ConnectBoard();
    ASSERT_EQ(_frame->CurrentDevice()->GetType(), DEVICE_OPENOCD);
    EXPECT_EQ(ButtonsEnabled(), std::make_pair(true, true));
    wxTEST_DIALOG(Click(_page->PowerTreeButton()),
                  expect_error("OpenOCD did not support to get regulator summary"));
    EXPECT_EQ(_page->TreeList()->GetColumnCount(), 0u);
    wxTEST_DIALOG(Click(_page->VselButton()), expect_info("Read Vsel ok"));
    EXPECT_EQ(Rows(_page->VselGrid()), kVselRows);
    Command(TOOL_DISCONNECT);
}

TEST_F(IoDomainPage, EnablingDisconnectAndChipClose) {
    OpenBoard(board_profile());
    EXPECT_EQ(ButtonsEnabled(), std::make_pair(false, false));
    ConnectBoard();
    EXPECT_EQ(ButtonsEnabled(), std::make_pair(true, true));
    FetchTree();
    wxTEST_DIALOG(Click(_page->VselButton()), expect_info("Read Vsel ok"));

    // Disconnecting keeps what the page shows.
    Command(TOOL_DISCONNECT);
    EXPECT_EQ(ButtonsEnabled(), std::make_pair(false, false));
    EXPECT_EQ(TreeShape(), kTreeShape);
    EXPECT_EQ(Rows(_page->SupplyGrid()), kSupplyRows);
    EXPECT_EQ(Rows(_page->VselGrid()), kVselRows);

    // Closing the chip empties the tree, its columns and both grids.
    ConnectBoard();
    Command(MENU_PRJ_CLOSE);
    EXPECT_EQ(ButtonsEnabled(), std::make_pair(false, false));
    EXPECT_FALSE(_page->HoldsTree());
    EXPECT_FALSE(_page->TreeList()->GetFirstItem().IsOk());
    EXPECT_EQ(_page->TreeList()->GetColumnCount(), 0u);
    EXPECT_EQ(_page->SupplyGrid()->GetNumberRows(), 0);
    EXPECT_EQ(_page->VselGrid()->GetNumberRows(), 0);
    EXPECT_EQ(Labels(_page->SupplyGrid()), (std::vector<std::string>{"Domain", "Supply", "Voltage"}));

    // The next chip's board fills it again.
    OpenChip("HV2200");
    ConnectBoard();
    FetchTree();
    EXPECT_EQ(TreeShape(), kTreeShape);
}

TEST_F(IoDomainPage, DomainSetBelowItsSupplyIsRedEverywhere) {
    const std::string line = "vccio4: supply ldo5_vccio4_s0 is 3300mV but the domain is set to 1.8V";
    // Either command may come first; the check runs once both grids are filled.
    for (bool tree_first : {true, false}) {
        SCOPED_TRACE(tree_first ? "tree first" : "Vsel first");
        OpenBoard(mismatched_profile());
        ConnectBoard();
        if (tree_first) FetchTree();
        wxTEST_DIALOG(Click(_page->VselButton()), expect_info("Read Vsel ok"));
        if (!tree_first) FetchTree();
        pump();

        for (wxGrid* grid : {_page->SupplyGrid(), _page->VselGrid()}) {
            for (int row = 0; row < grid->GetNumberRows(); ++row) {
                const bool red = grid->GetCellValue(row, 0) == "vccio4";
                SCOPED_TRACE(from_wx(grid->GetCellValue(row, 0)));
                for (int col = 0; col < grid->GetNumberCols(); ++col)
                    EXPECT_EQ(grid->GetCellBackgroundColour(row, col) == RegulatorPanelEx::MismatchColour(), red);
                EXPECT_EQ(from_wx(_page->RowTip(grid, row)), red ? line : "");
            }
        }
        const std::vector<std::string> out = _frame->Output()->Lines();
        EXPECT_EQ(std::count(out.begin(), out.end(), line), 1) << ::testing::PrintToString(out);

        // The GPIO page marks the IO Vsel cell of every GPIO of vccio4 only.
        const ChipValue& chip = *_frame->Chips().find("HV2200");
        const std::vector<std::string> in_vccio4 = domain_gpios(chip.at("power_domain"), "vccio4");
        ASSERT_FALSE(in_vccio4.empty());
        auto* gpio = _frame->FindPage<GpioPanelEx>(_frame->DebugNotebook(), "Gpio");
        ASSERT_NE(gpio, nullptr);
        wxGrid* grid = gpio->Grid();
        for (int row = 0; row < grid->GetNumberRows(); ++row) {
            const std::string name = from_wx(grid->GetRowLabelValue(row));
            const bool marked = std::find(in_vccio4.begin(), in_vccio4.end(), name) != in_vccio4.end();
            EXPECT_EQ(grid->GetCellBackgroundColour(row, GPIO_GRID_COL_VSEL) == GpioPanelEx::MismatchColour(), marked)
                << name;
            EXPECT_NE(grid->GetCellBackgroundColour(row, GPIO_GRID_COL_PULL), GpioPanelEx::MismatchColour()) << name;
        }
        TearDown();
    }
}

namespace {

// Answers the GPIO property dialog with a voltage select, as Apply does.
class ChooseVsel : public wxExpectModalBase<GpioPropDlgEx> {
public:
    explicit ChooseVsel(const char* vsel) : _vsel(vsel) {}

protected:
    int OnInvoked(GpioPropDlgEx* dialog) const override {
        EXPECT_TRUE(dialog->Choice(GPIO_PROP_VSEL)->SetStringSelection(_vsel));
        dialog->TakeResults();
        return wxID_OK;
    }

private:
    const char* _vsel;
};

}  // namespace

// vccio4 is set below its supply; setting one of its GPIOs back to 3.3 V on
// the GPIO page clears the marks of every GPIO of the domain at once, and
// both pages show the domain's new voltage without another read.
TEST_F(IoDomainPage, VselWrittenOnTheGpioPageRefreshesTheWholeDomain) {
    OpenBoard(mismatched_profile());
    ConnectBoard();
    FetchTree();
    wxTEST_DIALOG(Click(_page->VselButton()), expect_info("Read Vsel ok"));
    pump();

    const ChipValue& chip = *_frame->Chips().find("HV2200");
    const std::vector<std::string> in_vccio4 = domain_gpios(chip.at("power_domain"), "vccio4");
    ASSERT_GE(in_vccio4.size(), 2u);
    auto* gpio = _frame->FindPage<GpioPanelEx>(_frame->DebugNotebook(), "Gpio");
    ASSERT_NE(gpio, nullptr);
    wxGrid* grid = gpio->Grid();
    auto in_domain = [&](int row) {
        const std::string name = from_wx(grid->GetRowLabelValue(row));
        return std::find(in_vccio4.begin(), in_vccio4.end(), name) != in_vccio4.end();
    };
    auto red = [&](int row) { return grid->GetCellBackgroundColour(row, GPIO_GRID_COL_VSEL) == GpioPanelEx::MismatchColour(); };
    int first = 0;
    while (first < grid->GetNumberRows() && !in_domain(first)) ++first;
    ASSERT_LT(first, grid->GetNumberRows());
    for (int row = 0; row < grid->GetNumberRows(); ++row) ASSERT_EQ(red(row), in_domain(row));

    auto* notebook = _frame->DebugNotebook();
    notebook->SetSelection(notebook->GetPageIndex(gpio));
    grid->ClearSelection();
    grid->SelectRow(first);
    ASSERT_TRUE(gpio->TakeMenuRow());
    wxCommandEvent modify(wxEVT_MENU, GpioPanelEx::POPMENU_WRITE_PORT);
    modify.SetEventObject(gpio);
    wxTEST_DIALOG(gpio->ProcessWindowEvent(modify), ChooseVsel("3.3V"), expect_info("Modify Done"));
    pump();

    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        SCOPED_TRACE(from_wx(grid->GetRowLabelValue(row)));
        EXPECT_FALSE(red(row));
        if (in_domain(row)) {
            EXPECT_EQ(from_wx(grid->GetCellValue(row, GPIO_GRID_COL_VSEL)), "3.3V");
        }
    }
    wxGrid* vsel = _page->VselGrid();
    for (int row = 0; row < vsel->GetNumberRows(); ++row) {
        if (vsel->GetCellValue(row, 0) != "vccio4") continue;
        EXPECT_EQ(from_wx(vsel->GetCellValue(row, 1)), "3.3V");
        EXPECT_NE(vsel->GetCellBackgroundColour(row, 0), RegulatorPanelEx::MismatchColour());
        EXPECT_EQ(from_wx(_page->RowTip(vsel, row)), "");
    }
    _frame->SetSize(1400, 1000);
    grid->MakeCellVisible(first, GPIO_GRID_COL_VSEL);
    pump();
    save_screenshot(_frame, "gpio_vsel_domain_refreshed.png");
}

TEST_F(IoDomainPage, MismatchedRowShowsWhyUnderTheMouse) {
    OpenBoard(mismatched_profile());
    ConnectBoard();
    FetchTree();
    wxTEST_DIALOG(Click(_page->VselButton()), expect_info("Read Vsel ok"));
    _frame->SetSize(1400, 1000);
    pump(300);

    wxGrid* grid = _page->VselGrid();
    int row = 0;
    while (row < grid->GetNumberRows() && grid->GetCellValue(row, 0) != "vccio4") ++row;
    ASSERT_LT(row, grid->GetNumberRows());
    wxUIActionSimulator mouse;
    auto move_to = [&](int r) {
        const wxRect cell = grid->CellToRect(r, 1);
        const wxPoint at = grid->GetGridWindow()->ClientToScreen(grid->CalcScrolledPosition(cell.GetPosition()) +
                                                                 wxPoint(cell.width / 2, cell.height / 2));
        mouse.MouseMove(at);
        pump(300);
    };
    move_to(row);
    EXPECT_EQ(from_wx(grid->GetGridWindow()->GetToolTipText()),
              "vccio4: supply ldo5_vccio4_s0 is 3300mV but the domain is set to 1.8V");
    move_to(0);  // vccio1 fits
    EXPECT_EQ(from_wx(grid->GetGridWindow()->GetToolTipText()), "");
    move_to(row);
    save_screenshot(_frame, "io_domain_mismatch.png");
}

TEST_F(IoDomainPage, Screenshots) {
    for (const char* language : {"eng", "cn"}) {
        SCOPED_TRACE(language);
        const bool cn = std::string(language) == "cn";
        OpenBoard(board_profile(), "HV2200", language);
        ConnectBoard();
        FetchTree();
        wxTEST_DIALOG(Click(_page->VselButton()), expect_info(cn ? wxString::FromUTF8("获取电源Vsel成功") : "Read Vsel ok"));
        if (cn) {
            EXPECT_EQ(Labels(_page->SupplyGrid()), (std::vector<std::string>{"电源域", "Supply", "电压值"}));
            EXPECT_EQ(Labels(_page->VselGrid()), (std::vector<std::string>{"电源域", "Vsel"}));
            EXPECT_EQ(from_wx(_page->PowerTreeButton()->GetToolTipText()), "获取电源树");
            EXPECT_EQ(from_wx(_page->VselButton()->GetToolTipText()), "读取Vsel");
        } else {
            EXPECT_EQ(from_wx(_page->PowerTreeButton()->GetToolTipText()), "Get Power Tree");
            EXPECT_EQ(from_wx(_page->VselButton()->GetToolTipText()), "Read IO Vsel");
        }
        _frame->SetSize(1600, 900);  // the first window's width: every column shows
        pump();
        Search("vccio1");
        _page->TreeList()->EnsureVisible(_page->TreeList()->GetFirstItem());
        save_screenshot(_frame, cn ? "io_domain_page_cn.png" : "io_domain_page.png");
        TearDown();
    }
}
