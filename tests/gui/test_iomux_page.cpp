// The IOmux page in the real window against the simulated board: the tree,
// which clicks it refuses, routing and unrouting with the collision question,
// the ticks of a board read, the context menu and the pull / drive-strength
// Read and Modify with their dialog.
#include <string>
#include <utility>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/dataview.h>

#include "device/device.h"
#include "gui/gui_support.h"
#include "model/ppr.h"
#include "pages/peripheral_panel.h"
#include "pages/prop_config_dlg.h"
#include "support/boardsim_fixture.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

constexpr uint32_t kRegA = 0xfd5f8000;   // GRF_GPIO0A_IOMUX_L: a0..a3 at 0, 4, 8, 12
constexpr uint32_t kRegB = 0xfd5f8008;   // GRF_GPIO0B_IOMUX_L: b0 at 0, b1 at 4
constexpr uint32_t kRegB2 = 0xfd5f800c;  // its companion: b0's companion at 4
constexpr uint32_t kPullA0 = 0xfd5f9000;
constexpr uint32_t kDsA0 = 0xfd5f9100;

// The board of the HVT300 fixture chip: no IOMUX field routed but b1 (SPI0_MISO),
// gpio0a0 pulled up (bits 4-5 hold 1, every other bit set) with drive
// strength ds2, gpio0a1 pulled up, gpio0a2's array pull reading 3 (no
// setting) and its array drive strength 1 + (1 << 2) = level5.
Json board_profile() {
    Json p = BoardSim::default_profile();
    p["registers"] = {{"0xfd5f8000", "0x00000000"}, {"0xfd5f8008", "0x00000010"}, {"0xfd5f800c", "0x00000000"},
                      {"0xfd5f9000", "0xffffffdf"}, {"0xfd5f9004", "0x00000001"}, {"0xfd5f9010", "0x00000003"},
                      {"0xfd5f9014", "0x00000000"}, {"0xfd5f9100", "0x00000002"}, {"0xfd5f9110", "0x00000001"},
                      {"0xfd5f9114", "0x00000001"}, {"0xff000020", "0x00000010"}};
    p["mask_registers"] = {"0xfd5f8000", "0xfd5f8008", "0xfd5f800c"};
    return p;
}

wxString U(const char* text) { return wxString::FromUTF8(text); }

// Runs the code and fails the test if it shows any dialog.
template <typename Code>
void without_dialog(Code code) {
    GuiTestHook hook(__FILE__, __LINE__, "without_dialog");
    code();
    hook.CheckUnmetExpectations();
}

// The pull and drive-strength dialog: checks what it offers, chooses (an
// empty name leaves a list without selection) and presses Apply; the code is
// OK only when Apply accepted, as the real dialog ends only then.
class ChooseSettings : public wxExpectModalBase<PropConfigDlgEx> {
public:
    ChooseSettings(std::string pull, std::string ds, std::function<void(PropConfigDlgEx*)> check = {})
        : _pull(std::move(pull)), _ds(std::move(ds)), _check(std::move(check)) {}

protected:
    int OnInvoked(PropConfigDlgEx* dialog) const override {
        if (_check) _check(dialog);
        dialog->PullChoice()->SetSelection(_pull.empty() ? wxNOT_FOUND : dialog->PullChoice()->FindString(_pull));
        dialog->DriveChoice()->SetSelection(_ds.empty() ? wxNOT_FOUND : dialog->DriveChoice()->FindString(_ds));
        return dialog->Accept() ? wxID_OK : wxID_CANCEL;
    }

private:
    std::string _pull;
    std::string _ds;
    std::function<void(PropConfigDlgEx*)> _check;
};

// The dialog closed with its close box.
class CloseSettings : public wxExpectModalBase<PropConfigDlgEx> {
protected:
    int OnInvoked(PropConfigDlgEx*) const override { return wxID_CANCEL; }
};

std::vector<std::string> choices(wxChoice* choice) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < choice->GetCount(); ++i) out.push_back(choice->GetString(i).utf8_string());
    return out;
}

std::string selected(wxChoice* choice) {
    return choice->GetSelection() == wxNOT_FOUND ? "" : choice->GetStringSelection().utf8_string();
}

struct MenuSeen {
    bool opened = false;
    std::vector<std::pair<std::string, bool>> entries;  // label, enabled
};

class IomuxPage : public FrameFixture {
protected:
    void OpenChipWithBoard(const Json& profile = board_profile(), const std::string& language = "eng") {
        OpenWith(
            [&](ProgramDir& dir) {
                dir.InstallBoard(profile);
                dir.AddChip(std::filesystem::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
            },
            default_config(language));
        _page = _frame->FindPage<PeripheralPanelEx>(_frame->DebugNotebook(), _frame->Text(MENU_VIEW_IOMUX_TEXT));
        ASSERT_NE(_page, nullptr);
        OpenChip("HVT300");
    }
    void ConnectBoard() {
        Command(TOOL_CONNECT);
        ASSERT_TRUE(_frame->Connected());
    }
    void TearDown() override {
        g_on_iomux_item_menu = nullptr;
        FrameFixture::TearDown();
    }

    wxTreeListCtrl* Tree() const { return _page->Tree(); }
    std::string Text(wxTreeListItem item, unsigned col = IOMUX_TREE_COL_NAME) const {
        return Tree()->GetItemText(item, col).utf8_string();
    }
    // "UART1/M0/UART1_TX_M0": names below the chip item.
    wxTreeListItem Item(const std::string& path) const {
        wxTreeListItem item = _page->ChipItem();
        size_t start = 0;
        while (item.IsOk() && start <= path.size()) {
            size_t end = path.find('/', start);
            item =
                _page->FindChild(item, path.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        EXPECT_TRUE(item.IsOk()) << path;
        return item;
    }
    bool IsChecked(const std::string& path) const { return Tree()->GetCheckedState(Item(path)) == wxCHK_CHECKED; }

    // Every item below the chip, as "path kind [gpio]", in tree order.
    std::vector<std::string> Shape() const {
        std::vector<std::string> out;
        Walk(_page->ChipItem(), "", [&](wxTreeListItem item, const std::string& path) {
            static const char* kinds[] = {"ip", "mode", "signal"};
            std::string line = path + " " + kinds[*_page->ItemKind(item)];
            if (std::string gpio = Text(item, IOMUX_TREE_COL_GPIO); !gpio.empty()) line += " " + gpio;
            out.push_back(line);
        });
        return out;
    }
    // The paths of the checked items, in tree order.
    std::vector<std::string> Checked() const {
        std::vector<std::string> out;
        Walk(_page->ChipItem(), "", [&](wxTreeListItem item, const std::string& path) {
            if (Tree()->GetCheckedState(item) == wxCHK_CHECKED) out.push_back(path);
        });
        return out;
    }
    template <typename Visit>
    void Walk(wxTreeListItem parent, const std::string& prefix, Visit visit) const {
        for (wxTreeListItem c = Tree()->GetFirstChild(parent); c.IsOk(); c = Tree()->GetNextSibling(c)) {
            std::string path = prefix.empty() ? Text(c) : prefix + "/" + Text(c);
            visit(c, path);
            Walk(c, path, visit);
        }
    }
    std::vector<std::string> Routes() const {
        std::vector<std::string> out;
        for (const auto& [name, props] : _page->Routes()->items()) out.push_back(name);
        return out;
    }

    // A click on the item's check box: the toolkit changes the box, then tells.
    void Click(const std::string& path) {
        wxTreeListItem item = path.empty() ? _page->ChipItem() : Item(path);
        wxCheckBoxState next = Tree()->GetCheckedState(item) == wxCHK_CHECKED ? wxCHK_UNCHECKED : wxCHK_CHECKED;
        wxVariant value;
        value << wxDataViewCheckIconText(Tree()->GetItemText(item), wxBitmapBundle(), next);
        Tree()->GetDataView()->GetModel()->ChangeValue(value, wxDataViewItem(item.GetID()), 0);
    }
    // A right click on the item: what menu, if any, would open.
    MenuSeen RightClick(const std::string& path) {
        MenuSeen seen;
        g_on_iomux_item_menu = [&](wxMenu& menu) {
            seen.opened = true;
            for (wxMenuItem* entry : menu.GetMenuItems())
                seen.entries.emplace_back(entry->GetItemLabelText().utf8_string(), entry->IsEnabled());
        };
        wxTreeListItem item = path.empty() ? _page->ChipItem() : Item(path);
        wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, Tree()->GetDataView(), wxDataViewItem(item.GetID()));
        Tree()->GetDataView()->ProcessWindowEvent(event);
        g_on_iomux_item_menu = nullptr;
        return seen;
    }
    // The user picks a context-menu entry.
    void Choose(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(_page);
        _page->ProcessWindowEvent(event);
    }
    void ReadItem(const std::string& path) {
        ASSERT_TRUE(RightClick(path).opened) << path;
        Choose(POPMENU_ITEM_READ);
    }
    void ModifyItem(const std::string& path) {
        ASSERT_TRUE(RightClick(path).opened) << path;
        Choose(POPMENU_ITEM_MODIFY);
    }
    std::pair<std::string, std::string> Settings(const std::string& path) const {
        return {Text(Item(path), IOMUX_TREE_COL_PULL), Text(Item(path), IOMUX_TREE_COL_DS)};
    }
    // A register as the board holds it now. Writes are sent without waiting
    // for the board's answer, so a read through the window's own shell comes
    // first: it is answered only after every write before it has landed.
    uint32_t Board(uint32_t address) const {
        if (Device* device = _frame->CurrentDevice(); device && device->HasConnected()) device->IoRead(address);
        return _dir->ReadRegister(address);
    }

    PeripheralPanelEx* _page = nullptr;
};

using Paths = std::vector<std::string>;

}  // namespace

TEST_F(IomuxPage, TreeOfPeripheralsModesAndSignals) {
    OpenChipWithBoard();
    ASSERT_TRUE(_page->ChipItem().IsOk());
    EXPECT_EQ(Text(_page->ChipItem()), "HVT300");
    EXPECT_FALSE(_page->ItemKind(_page->ChipItem()));
    EXPECT_TRUE(Tree()->IsExpanded(_page->ChipItem()));
    EXPECT_FALSE(Tree()->IsExpanded(Item("UART1")));
    // Signals sorted; those whose name ends in a mode go under it; GHOST has
    // no signal with a mux field and is left out; NOREG's register is missing
    // from the chip but the signal is shown.
    EXPECT_EQ(Shape(), (Paths{"GPIO ip",
                              "GPIO/gpio0_a0 signal gpio0a0",
                              "GPIO/gpio0_a1 signal gpio0a1",
                              "GPIO/gpio0_a2 signal gpio0a2",
                              "GPIO/gpio0_a3 signal gpio0a3",
                              "GPIO/gpio0_b0 signal gpio0b0",
                              "GPIO/gpio0_b1 signal gpio0b1",
                              "UART1 ip",
                              "UART1/M0 mode",
                              "UART1/M0/UART1_RX_M0 signal gpio0a1",
                              "UART1/M0/UART1_TX_M0 signal gpio0a0",
                              "UART1/M1 mode",
                              "UART1/M1/UART1_RX_M1 signal gpio0a3",
                              "UART1/M1/UART1_TX_M1 signal gpio0a2",
                              "UART1/UART1_CTS signal gpio0b0",
                              "SPI0 ip",
                              "SPI0/SPI0_CLK signal gpio0a0",
                              "SPI0/SPI0_MISO signal gpio0b1",
                              "PWM ip",
                              "PWM/PWM0 signal gpio0a2",
                              "I2C2 ip",
                              "I2C2/M0 mode",
                              "I2C2/M0/I2C2_SCL_M0 signal gpio0a3",
                              "NOREG ip",
                              "NOREG/NOREG_OUT signal gpio0b1"}));
    EXPECT_TRUE(Checked().empty());
    EXPECT_TRUE(Routes().empty());

    struct Column {
        unsigned col;
        const char* eng;
        int width;
    } columns[] = {{IOMUX_TREE_COL_NAME, "Name", 250},
                   {IOMUX_TREE_COL_PULL, "Pull", 80},
                   {IOMUX_TREE_COL_DS, "Drive Strength", 80},
                   {IOMUX_TREE_COL_GPIO, "GPIO", 100}};
    ASSERT_EQ(Tree()->GetColumnCount(), 4u);
    // Widths are known once the page is on screen.
    _frame->DebugNotebook()->SetSelection(_frame->DebugNotebook()->GetPageIndex(_page));
    pump(200);
    for (const auto& c : columns) {
        EXPECT_EQ(Tree()->GetDataView()->GetColumn(c.col)->GetTitle(), c.eng);
        // At least the usual width, and room for the title.
        EXPECT_GE(Tree()->GetColumnWidth(c.col), c.width);
        EXPECT_GT(Tree()->GetColumnWidth(c.col), text_width(Tree(), Tree()->GetFont(), c.eng));
    }

    // Closing the chip empties the tree.
    Command(MENU_PRJ_CLOSE);
    EXPECT_FALSE(_page->ChipItem().IsOk());
}

TEST_F(IomuxPage, ClicksWithoutAConnectedBoardChangeNothing) {
    OpenChipWithBoard();
    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0x2);  // UART1_TX_M0
    _page->UpdateUI(values);
    const Paths before = Checked();
    ASSERT_EQ(before, (Paths{"GPIO", "GPIO/gpio0_a1", "GPIO/gpio0_a2", "GPIO/gpio0_a3", "UART1", "UART1/M0",
                             "UART1/M0/UART1_TX_M0"}));
    for (const char* path : {"UART1/M0/UART1_TX_M0", "UART1/M1/UART1_TX_M1", "UART1", "UART1/M0", ""}) {
        SCOPED_TRACE(path);
        without_dialog([&] { Click(path); });
        EXPECT_EQ(Checked(), before);
    }
    EXPECT_EQ(Routes(), (Paths{"gpio0_a1", "gpio0_a2", "gpio0_a3", "UART1_TX_M0"}));

    // Connected and disconnected again: still refused.
    ConnectBoard();
    Command(TOOL_DISCONNECT);
    without_dialog([&] { Click("UART1/UART1_CTS"); });
    EXPECT_EQ(Checked(), before);
}

TEST_F(IomuxPage, PeripheralModeAndRootClicksAndNoAreRefused) {
    OpenChipWithBoard();
    ConnectBoard();
    for (const char* path : {"UART1", "UART1/M0", "SPI0", ""}) {
        SCOPED_TRACE(path);
        without_dialog([&] { Click(path); });
        EXPECT_TRUE(Checked().empty());
    }
    wxTEST_DIALOG(Click("UART1/UART1_CTS"), expect_question("Would you like to change UART1_CTS?", false));
    EXPECT_TRUE(Checked().empty());
    EXPECT_TRUE(Routes().empty());
    EXPECT_EQ(Board(kRegB), 0x10u);
    EXPECT_EQ(Board(kRegB2), 0x0u);
}

TEST_F(IomuxPage, CheckingRoutesAndUncheckingClearsOnlyTheField) {
    OpenChipWithBoard();
    ConnectBoard();
    // The field gets the mux value, the companion field 8.
    wxTEST_DIALOG(Click("UART1/UART1_CTS"), expect_question("Would you like to change UART1_CTS?", true));
    EXPECT_EQ(Checked(), (Paths{"UART1", "UART1/UART1_CTS"}));
    EXPECT_EQ(Routes(), (Paths{"UART1_CTS"}));
    EXPECT_EQ(Board(kRegB), 0x12u);
    EXPECT_EQ(Board(kRegB2), 0x80u);

    wxTEST_DIALOG(Click("UART1/M1/UART1_TX_M1"), expect_question("Would you like to change UART1_TX_M1?", true));
    EXPECT_EQ(Checked(), (Paths{"UART1", "UART1/M1", "UART1/M1/UART1_TX_M1", "UART1/UART1_CTS"}));
    EXPECT_EQ(Board(kRegA), 0x300u);

    // No to unchecking keeps the route.
    wxTEST_DIALOG(Click("UART1/UART1_CTS"), expect_question("Would you like to change UART1_CTS?", false));
    EXPECT_TRUE(IsChecked("UART1/UART1_CTS"));

    // Unchecking writes the field's mask alone: b1 and the companion stay.
    wxTEST_DIALOG(Click("UART1/UART1_CTS"), expect_question("Would you like to change UART1_CTS?", true));
    EXPECT_EQ(Board(kRegB), 0x10u);
    EXPECT_EQ(Board(kRegB2), 0x80u);
    EXPECT_EQ(Routes(), (Paths{"UART1_TX_M1"}));
    wxTEST_DIALOG(Click("UART1/M1/UART1_TX_M1"), expect_question("Would you like to change UART1_TX_M1?", true));
    EXPECT_EQ(Board(kRegA), 0x0u);
    EXPECT_TRUE(Checked().empty());
    EXPECT_TRUE(Routes().empty());

    // A signal whose register the chip lacks: nothing reaches the board and
    // the user is told so; the tick shows the choice all the same.
    wxTEST_DIALOG(Click("NOREG/NOREG_OUT"), expect_question("Would you like to change NOREG_OUT?", true),
                  expect_error("Write IOmux failed").WithDetail("no IOMUX register data for NOREG_OUT"));
    EXPECT_EQ(Checked(), (Paths{"NOREG", "NOREG/NOREG_OUT"}));
    EXPECT_EQ(Board(kRegB), 0x10u);
}

// The board's link drops after the commands expected: every write beyond
// the two expected would make a later one fail with "Write IOmux failed".
TEST_F(IomuxPage, CollisionQuestion) {
    Json profile = board_profile();
    // Exactly the commands expected: Connect's check, the kernel's claims
    // read before each of the three re-muxes, two writes each read back, and
    // the three reads of Board(); one more and the board is gone.
    profile["faults"]["die_after_commands"] = 11;
    OpenChipWithBoard(profile);
    ConnectBoard();
    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0x3322);  // UART1_TX_M0, UART1_RX_M0, UART1_TX_M1, UART1_RX_M1
    _page->UpdateUI(values);
    const Paths routed{"UART1",
                       "UART1/M0",
                       "UART1/M0/UART1_RX_M0",
                       "UART1/M0/UART1_TX_M0",
                       "UART1/M1",
                       "UART1/M1/UART1_RX_M1",
                       "UART1/M1/UART1_TX_M1"};
    ASSERT_EQ(Checked(), routed);

    // No: as before, nothing written.
    wxTEST_DIALOG(Click("SPI0/SPI0_CLK"), expect_question("Would you like to change SPI0_CLK?", true),
                  expect_question("Collision:\r\nSPI0_CLK|UART1_TX_M0\r\nWould you like to add?", false));
    EXPECT_EQ(Checked(), routed);
    EXPECT_EQ(Routes(), (Paths{"UART1_RX_M0", "UART1_TX_M0", "UART1_RX_M1", "UART1_TX_M1"}));
    EXPECT_EQ(Board(kRegA), 0x0u);

    // Yes: the old route goes without a write, the new value is written once.
    wxTEST_DIALOG(Click("SPI0/SPI0_CLK"), expect_question("Would you like to change SPI0_CLK?", true),
                  expect_question("Collision:\r\nSPI0_CLK|UART1_TX_M0\r\nWould you like to add?", true));
    EXPECT_EQ(Checked(), (Paths{"UART1", "UART1/M0", "UART1/M0/UART1_RX_M0", "UART1/M1", "UART1/M1/UART1_RX_M1",
                                "UART1/M1/UART1_TX_M1", "SPI0", "SPI0/SPI0_CLK"}));
    EXPECT_EQ(Routes(), (Paths{"UART1_RX_M0", "UART1_RX_M1", "UART1_TX_M1", "SPI0_CLK"}));
    EXPECT_EQ(Board(kRegA), 0x1u);

    // PWM0 takes UART1_TX_M1's pin: M1 keeps its tick through UART1_RX_M1.
    wxTEST_DIALOG(Click("PWM/PWM0"), expect_question("Would you like to change PWM0?", true),
                  expect_question("Collision:\r\nPWM0|UART1_TX_M1\r\nWould you like to add?", true));
    EXPECT_EQ(Checked(), (Paths{"UART1", "UART1/M0", "UART1/M0/UART1_RX_M0", "UART1/M1", "UART1/M1/UART1_RX_M1", "SPI0",
                                "SPI0/SPI0_CLK", "PWM", "PWM/PWM0"}));
    EXPECT_EQ(Board(kRegA), 0x101u);
}

TEST_F(IomuxPage, CollisionLeavesEmptyModeAndPeripheralUnchecked) {
    OpenChipWithBoard(board_profile(), "cn");
    ConnectBoard();
    wxTEST_DIALOG(Click("UART1/M0/UART1_TX_M0"), expect_question(U("确定要修改UART1_TX_M0?"), true));
    ASSERT_EQ(Checked(), (Paths{"UART1", "UART1/M0", "UART1/M0/UART1_TX_M0"}));
    wxTEST_DIALOG(Click("SPI0/SPI0_CLK"), expect_question(U("确定要修改SPI0_CLK?"), true),
                  expect_question(U("冲突:\r\nSPI0_CLK|UART1_TX_M0\r\n是否继续修改?"), true));
    EXPECT_EQ(Checked(), (Paths{"SPI0", "SPI0/SPI0_CLK"}));
    EXPECT_EQ(Routes(), (Paths{"SPI0_CLK"}));
    EXPECT_EQ(Board(kRegA), 0x1u);
}

TEST_F(IomuxPage, BoardReadChecksExactlyTheMatchingSignals) {
    OpenChipWithBoard();
    // Routes and ticks from before the read go.
    _page->AddRoute("PWM", "PWM0");
    ASSERT_EQ(Checked(), (Paths{"PWM", "PWM/PWM0"}));
    Tree()->SetItemText(Item("UART1/M1/UART1_TX_M1"), IOMUX_TREE_COL_PULL, "up");

    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0xffff4302);  // a0 = 2, a1 = 0, a2 = 3, a3 = 4; the mask half is ignored
    values.set("GRF_GPIO0B_IOMUX_L", 0x17);        // b0 = 7 selects nothing, b1 = 1
    _page->UpdateUI(values);
    EXPECT_EQ(Checked(),
              (Paths{"GPIO", "GPIO/gpio0_a1", "UART1", "UART1/M0", "UART1/M0/UART1_TX_M0", "UART1/M1",
                     "UART1/M1/UART1_TX_M1", "SPI0", "SPI0/SPI0_MISO", "I2C2", "I2C2/M0", "I2C2/M0/I2C2_SCL_M0"}));
    EXPECT_EQ(Routes(), (Paths{"gpio0_a1", "UART1_TX_M0", "UART1_TX_M1", "SPI0_MISO", "I2C2_SCL_M0"}));
    EXPECT_EQ(Settings("UART1/M1/UART1_TX_M1"), (std::pair<std::string, std::string>{"up", ""}));

    // A read without the A register: its signals match nothing.
    RegisterValues only_b;
    only_b.set("GRF_GPIO0B_IOMUX_L", 0x2);
    _page->UpdateUI(only_b);
    EXPECT_EQ(Checked(), (Paths{"GPIO", "GPIO/gpio0_b1", "UART1", "UART1/UART1_CTS"}));
    EXPECT_EQ(Routes(), (Paths{"gpio0_b1", "UART1_CTS"}));
}

TEST_F(IomuxPage, ContextMenuOnlyOnCheckedSignals) {
    OpenChipWithBoard();
    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0x2);
    _page->UpdateUI(values);
    for (const char* path : {"UART1/M1/UART1_TX_M1", "UART1", "UART1/M0", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(RightClick(path).opened);
    }
    using Entries = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(RightClick("UART1/M0/UART1_TX_M0").entries,
              (Entries{{"Read", false}, {"Modify", false}, {"Clear", true}}));
    ConnectBoard();
    EXPECT_EQ(RightClick("UART1/M0/UART1_TX_M0").entries, (Entries{{"Read", true}, {"Modify", true}, {"Clear", true}}));

    // The entries act on the item the menu was opened on, not the selection.
    Tree()->Select(Item("GPIO/gpio0_a1"));
    Tree()->SetItemText(Item("GPIO/gpio0_a1"), IOMUX_TREE_COL_PULL, "up");
    Tree()->SetItemText(Item("UART1/M0/UART1_TX_M0"), IOMUX_TREE_COL_PULL, "down");
    Tree()->SetItemText(Item("UART1/M0/UART1_TX_M0"), IOMUX_TREE_COL_DS, "ds1");
    ASSERT_TRUE(RightClick("UART1/M0/UART1_TX_M0").opened);
    Tree()->Select(Item("GPIO/gpio0_a1"));
    without_dialog([&] { Choose(POPMENU_ITEM_CLEAR); });
    EXPECT_EQ(Settings("UART1/M0/UART1_TX_M0"), (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(Settings("GPIO/gpio0_a1"), (std::pair<std::string, std::string>{"up", ""}));
    EXPECT_EQ(Board(kPullA0), 0xffffffdfu);

    TearDown();
    OpenChipWithBoard(board_profile(), "cn");
    _page->UpdateUI(values);
    EXPECT_EQ(RightClick("UART1/M0/UART1_TX_M0").entries, (Entries{{"读取", false}, {"修改", false}, {"清空", true}}));
}

TEST_F(IomuxPage, ReadShowsTheMatchingSettings) {
    OpenChipWithBoard();
    ConnectBoard();
    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0x0322);  // UART1_TX_M0, UART1_RX_M0, UART1_TX_M1
    values.set("GRF_GPIO0B_IOMUX_L", 0x10);    // SPI0_MISO
    _page->UpdateUI(values);
    using Cells = std::pair<std::string, std::string>;

    // Single records: the pull field (bits 4-5) holds 1 whatever the other bits hold.
    wxTEST_DIALOG(ReadItem("UART1/M0/UART1_TX_M0"), expect_info("Read done"));
    EXPECT_EQ(Settings("UART1/M0/UART1_TX_M0"), (Cells{"up", "ds2"}));

    // Array form: the pull reading 3 matches nothing, the drive strength
    // 1 + (1 << 2) is level5.
    wxTEST_DIALOG(ReadItem("UART1/M1/UART1_TX_M1"), expect_error("Pull value is invalid"), expect_info("Read done"));
    EXPECT_EQ(Settings("UART1/M1/UART1_TX_M1"), (Cells{"", "level5"}));
    // Fields 2 and 1 give 2 + (1 << 2): keeper, not down (whose second field is 0).
    _frame->CurrentDevice()->IoWrite(0xfd5f9010, 0x2);
    _frame->CurrentDevice()->IoWrite(0xfd5f9014, 0x1);
    wxTEST_DIALOG(ReadItem("UART1/M1/UART1_TX_M1"), expect_info("Read done"));
    EXPECT_EQ(Settings("UART1/M1/UART1_TX_M1"), (Cells{"keeper", "level5"}));

    // gpio0a1 has a pull record but no drive-strength entry: the pull stays shown.
    Tree()->SetItemText(Item("UART1/M0/UART1_RX_M0"), IOMUX_TREE_COL_DS, "old");
    wxTEST_DIALOG(ReadItem("UART1/M0/UART1_RX_M0"), expect_error("Read failed"));
    EXPECT_EQ(Settings("UART1/M0/UART1_RX_M0"), (Cells{"up", ""}));
    // gpio0b1 has neither.
    wxTEST_DIALOG(ReadItem("SPI0/SPI0_MISO"), expect_error("Read failed"));
    EXPECT_EQ(Settings("SPI0/SPI0_MISO"), (Cells{"", ""}));
}

TEST_F(IomuxPage, ModifyWritesTheChosenSettings) {
    OpenChipWithBoard();
    ConnectBoard();
    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0x3322);
    _page->UpdateUI(values);
    using Cells = std::pair<std::string, std::string>;
    const std::string tx = "UART1/M0/UART1_TX_M0";
    wxTEST_DIALOG(ReadItem(tx), expect_info("Read done"));

    // The dialog offers the GPIO's settings with the row's texts chosen.
    // The same choices write nothing.
    wxTEST_DIALOG(ModifyItem(tx),
                  ChooseSettings("up", "ds2",
                                 [](PropConfigDlgEx* d) {
                                     EXPECT_EQ(d->GetTitle(), "UART1_TX_M0 Property");
                                     EXPECT_EQ(choices(d->PullChoice()), (Paths{"none", "up", "down"}));
                                     EXPECT_EQ(choices(d->DriveChoice()), (Paths{"ds0", "ds1", "ds2"}));
                                     EXPECT_EQ(selected(d->PullChoice()), "up");
                                     EXPECT_EQ(selected(d->DriveChoice()), "ds2");
                                 }),
                  expect_info("Write done"));
    EXPECT_EQ(Board(kPullA0), 0xffffffdfu);
    EXPECT_EQ(Board(kDsA0), 0x2u);

    // A changed pull is written as stored; the drive strength is left alone.
    wxTEST_DIALOG(ModifyItem(tx), ChooseSettings("down", "ds2"), expect_info("Write done"));
    EXPECT_EQ(Board(kPullA0), 0x00300020u);
    EXPECT_EQ(Board(kDsA0), 0x2u);
    EXPECT_EQ(Settings(tx), (Cells{"down", "ds2"}));

    // After Clear every choice is written; the empty dialog insists on both.
    ASSERT_TRUE(RightClick(tx).opened);
    Choose(POPMENU_ITEM_CLEAR);
    wxTEST_DIALOG(ModifyItem(tx),
                  ChooseSettings("", "",
                                 [](PropConfigDlgEx* d) {
                                     EXPECT_EQ(selected(d->PullChoice()), "");
                                     EXPECT_EQ(selected(d->DriveChoice()), "");
                                 }),
                  expect_error("Pull: is not selected,stop setting!"));
    wxTEST_DIALOG(ModifyItem(tx), ChooseSettings("down", ""),
                  expect_error("Drive Strength: is not selected,stop setting!"));
    wxTEST_DIALOG(ModifyItem(tx), CloseSettings());
    EXPECT_EQ(Board(kDsA0), 0x2u);
    wxTEST_DIALOG(ModifyItem(tx), ChooseSettings("down", "ds2"), expect_info("Write done"));
    EXPECT_EQ(Board(kDsA0), 0x00030002u);
    EXPECT_EQ(Settings(tx), (Cells{"down", "ds2"}));

    // Array form: every record gets its own value, in order.
    wxTEST_DIALOG(ModifyItem("UART1/M1/UART1_TX_M1"), ChooseSettings("keeper", "level0"), expect_info("Write done"));
    EXPECT_EQ(Board(0xfd5f9010), 0x00030002u);
    EXPECT_EQ(Board(0xfd5f9014), 0x00010001u);
    EXPECT_EQ(Board(0xfd5f9110), 0x00030000u);
    EXPECT_EQ(Board(0xfd5f9114), 0x00030000u);
    EXPECT_EQ(Settings("UART1/M1/UART1_TX_M1"), (Cells{"keeper", "level0"}));

    // A pull setting that the second record of its array lacks fails the
    // pull alone, and the pull shown before is no longer known to hold.
    Tree()->SetItemText(Item("UART1/M1/UART1_RX_M1"), IOMUX_TREE_COL_PULL, "none");
    wxTEST_DIALOG(ModifyItem("UART1/M1/UART1_RX_M1"), ChooseSettings("broken", "ds1"),
                  expect_error("Write pull failed"), expect_info("Write done"));
    EXPECT_EQ(Settings("UART1/M1/UART1_RX_M1"), (Cells{"", "ds1"}));
    EXPECT_EQ(Board(0xfd5f9108), 0x00030001u);

    // gpio0a1 has no drive-strength entry: no dialog, no message.
    without_dialog([&] { ModifyItem("UART1/M0/UART1_RX_M0"); });
}

TEST_F(IomuxPage, DialogInChinese) {
    OpenChipWithBoard(board_profile(), "cn");
    ConnectBoard();
    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0x2);
    _page->UpdateUI(values);
    wxTEST_DIALOG(ModifyItem("UART1/M0/UART1_TX_M0"),
                  ChooseSettings("up", "", [](PropConfigDlgEx* d) { EXPECT_EQ(d->GetTitle(), U("UART1_TX_M0属性")); }),
                  expect_error(U("驱动强度:未选择,无法设置!")));
    wxTEST_DIALOG(ModifyItem("UART1/M0/UART1_TX_M0"), ChooseSettings("up", "ds1"), expect_info(U("写入完成")));
    EXPECT_EQ(Board(kDsA0), 0x00030001u);
}

TEST_F(IomuxPage, Screenshots) {
    for (const char* language : {"eng", "cn"}) {
        SCOPED_TRACE(language);
        OpenChipWithBoard(board_profile(), language);
        ConnectBoard();
        const bool cn = std::string(language) == "cn";
        // No field of A routed, b1 = 1: the GPIOs of A and SPI0_MISO.
        wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info(U(cn ? "读取IOmux成功" : "Read IOmux OK")));
        wxAuiNotebook* nb = _frame->DebugNotebook();
        nb->SetSelection(nb->GetPageIndex(_page));
        wxTEST_DIALOG(Click("UART1/M0/UART1_TX_M0"),
                      expect_question(U(cn ? "确定要修改UART1_TX_M0?" : "Would you like to change UART1_TX_M0?"), true),
                      expect_question(U(cn ? "冲突:\r\nUART1_TX_M0|gpio0_a0\r\n是否继续修改?"
                                           : "Collision:\r\nUART1_TX_M0|gpio0_a0\r\nWould you like to add?"),
                                      true));
        wxTEST_DIALOG(ReadItem("UART1/M0/UART1_TX_M0"), expect_info(U(cn ? "读取完成" : "Read done")));
        Tree()->Expand(Item("UART1"));
        Tree()->Expand(Item("UART1/M0"));
        Tree()->Expand(Item("SPI0"));
        Tree()->Select(Item("UART1/M0/UART1_TX_M0"));
        EXPECT_EQ(Settings("UART1/M0/UART1_TX_M0"), (std::pair<std::string, std::string>{"up", "ds2"}));
        save_screenshot(_frame, cn ? "iomux_page_cn.png" : "iomux_page.png");
        TearDown();
    }
}
