// The kernel's pin claims in the window, against the simulated HVT300 board
// whose serial driver holds A1 (gpio0a0) and whose kernel uses A2 (gpio0a1)
// as a GPIO: the Pin page's Owner column after Read IOmux, and the question
// before a re-mux on the Pin and IOmux pages.
#include <string>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/dataview.h>

#include "gui/gui_support.h"
#include "model/ppr.h"
#include "pages/peripheral_panel.h"
#include "pages/pin_panel.h"
#include "shell/output_panel.h"
#include "support/hvt300_board.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

// These tests drive a real window against a simulated board and judge it by the dialogs shown, the
// board's register, the grid and tree contents and the Output page. The fixture installs a board
// profile and a chip file, opens the chip, connects, and looks up the two pages that the helpers
// act on. Each test then issues Read IOmux before touching a pin. The helpers inject grid and tree
// events directly, and the expected dialogs are listed in the order they must appear.
constexpr uint32_t kRegA = 0xfd5f8000;  // a0 in bits 0-3, a1 in bits 4-7

// The two claims have different shapes: A1 has a driver with function and group, A2 only a GPIO
// owner. A3 is left out on purpose, as the tests use it as the unclaimed pin.
Json claimed_board() {
    return hvt300_board_profile(
        {{"pin_claims",
          {{{"pin", "gpio0a0"}, {"owner", "fe650000.serial"}, {"function", "uart1"}, {"group", "uart1m0-xfer"}},
           {{"pin", "gpio0a1"}, {"gpio_owner", "gpio0:1"}}}}});
}

const wxString kA1Question =
    "A1 (gpio0a0) is claimed by the kernel: fe650000.serial (function uart1, group uart1m0-xfer). "
    "Changing it to SPI0_CLK may stop the kernel working with it.";
const wxString kA2Question =
    "A2 (gpio0a1) is claimed by the kernel: GPIO gpio0:1. "
    "Changing it to UART1_RX_M0 may stop the kernel working with it.";

class PinClaimsWindow : public FrameFixture {
protected:
    void SetUp() override { Start(claimed_board()); }
    // The chip is opened before connecting, and the page pointers are fetched last. A failed
    // ASSERT leaves only this function; when SetUp called it, GoogleTest then skips the test body.
    void Start(const Json& board) {
        OpenWith([&](ProgramDir& dir) {
            dir.InstallBoard(board);
            dir.AddChip(std::filesystem::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
        });
        OpenChip("HVT300");
        Command(TOOL_CONNECT);
        ASSERT_TRUE(_frame->Connected());
        _pins = _frame->FindPage<PinPanelEx>(_frame->DebugNotebook(), "Pin");
        _iomux = _frame->FindPage<PeripheralPanelEx>(_frame->DebugNotebook(), "IOmux");
        ASSERT_TRUE(_pins && _iomux);
    }

    // Looks the row up by pin name at each call, because a search changes which rows exist. A
    // missing pin is recorded with ADD_FAILURE, since ASSERT cannot be used in a function that
    // returns a value; row 0 merely lets the caller go on.
    int Row(const std::string& pin) const {
        for (int r = 0; r < _pins->Grid()->GetNumberRows(); ++r)
            if (_pins->Grid()->GetCellValue(r, PIN_GRID_COL_PIN) == pin) return r;
        ADD_FAILURE() << "no row " << pin;
        return 0;
    }
    std::string Owner(const std::string& pin) const {
        return _pins->Grid()->GetCellValue(Row(pin), PIN_GRID_COL_OWNER).utf8_string();
    }
    // Double-clicks the pin's function of that mux value, answers Yes to
    // "Would you like to set", then the claim's question as told.
    void SetFunction(const std::string& pin, int mux, const wxString& question, bool change) {
        const int row = Row(pin);
        // Mux value 0 stands in the first function column, so mux 1 is the column after it.
        const int col = PIN_GRID_COL_FUNCTION + mux;
        wxGridEvent event(_pins->Grid()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, _pins->Grid(), row, col);
        // ProcessEvent runs the handler synchronously, so both dialogs open while the expectations
        // are active. The first is always accepted; only the second answer depends on change.
        wxTEST_DIALOG(_pins->Grid()->GetEventHandler()->ProcessEvent(event),
                      expect_question("Would you like to set " + _pins->Grid()->GetCellValue(row, col) + "?", true),
                      ExpectMessage(question, wxICON_WARNING, change ? wxID_YES : wxID_NO));
        pump();
    }
    // A click on a signal's check box of the IOmux page.
    wxTreeListItem Item(const std::vector<std::string>& path) const {
        wxTreeListItem item = _iomux->ChipItem();
        for (const std::string& name : path) item = _iomux->FindChild(item, name);
        return item;
    }
    void Click(wxTreeListItem item) {
        wxTreeListCtrl* tree = _iomux->Tree();
        // Anything other than checked, including undetermined, turns into checked, so the click
        // asks for a route unless the item is fully ticked.
        const wxCheckBoxState next = tree->GetCheckedState(item) == wxCHK_CHECKED ? wxCHK_UNCHECKED : wxCHK_CHECKED;
        wxVariant value;
        value << wxDataViewCheckIconText(tree->GetItemText(item), wxBitmapBundle(), next);
        // ChangeValue on the model takes the path of a user's edit, so the page gets its check
        // event; calling CheckItem on the tree would send none. Column 0 holds the check box, and
        // the unchanged text travels with the new state.
        tree->GetDataView()->GetModel()->ChangeValue(value, wxDataViewItem(item.GetID()), 0);
    }
    // New lines are put at the top, so the front is the latest one. An empty page gives an empty
    // string, as front() needs at least one line.
    std::string TopLine() const {
        auto lines = _frame->Output()->Lines();
        return lines.empty() ? std::string() : lines.front();
    }

    // Both pages belong to the frame and are fetched anew by each Start, so they must not be used
    // after TearDown.
    PinPanelEx* _pins = nullptr;
    PeripheralPanelEx* _iomux = nullptr;
};

}  // namespace

TEST_F(PinClaimsWindow, OwnerColumnAfterReadIomuxUntilDisconnect) {
    // Connecting alone does not add the column; the read does.
    EXPECT_FALSE(_pins->HasOwnerColumn());
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    ASSERT_TRUE(_pins->HasOwnerColumn());
    EXPECT_EQ(_pins->Grid()->GetColLabelValue(PIN_GRID_COL_OWNER), "Owner");
    // Shown beside the pin's names.
    EXPECT_EQ(_pins->Grid()->GetColPos(PIN_GRID_COL_OWNER), PIN_GRID_COL_FUNCTION);
    EXPECT_EQ(Owner("A1"), "fe650000.serial (uart1 / uart1m0-xfer)");
    EXPECT_EQ(Owner("A2"), "GPIO gpio0:1");
    EXPECT_EQ(Owner("A3"), "");
    // A search refills the grid: the owners stay with their pins.
    _pins->SearchBox()->SetValue("gpio0_a1");
    pump();
    ASSERT_EQ(_pins->Grid()->GetNumberRows(), 1);
    // A2 is now row 0, so an owner kept by row number instead of by pin would show A1's text here.
    EXPECT_EQ(Owner("A2"), "GPIO gpio0:1");
    _pins->SearchBox()->SetValue("");
    pump();
    _frame->DebugNotebook()->SetSelection(_frame->DebugNotebook()->GetPageIndex(_pins));
    pump(200);
    save_screenshot(_frame, "pin_page_owners.png");

    Command(TOOL_DISCONNECT);
    EXPECT_FALSE(_pins->HasOwnerColumn());
    EXPECT_EQ(_pins->Grid()->GetNumberCols(), PIN_GRID_COL_COUNT);
}

TEST_F(PinClaimsWindow, PinPageAsksBeforeTakingAClaimedPin) {
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    const uint32_t before = _dir->ReadRegister(kRegA);

    SetFunction("A1", 1, kA1Question, false);
    EXPECT_EQ(_dir->ReadRegister(kRegA), before);
    EXPECT_EQ(TopLine(), "Not written: SPI0_CLK on A1");

    SetFunction("A1", 1, kA1Question, true);
    // Only a0's four bits may change: its field goes from 2 to 1 and the other bits equal those
    // read before.
    EXPECT_EQ(_dir->ReadRegister(kRegA), (before & ~0xfu) | 0x1u);

    // A pin nobody claimed is set without the question.
    const int row = Row("A3");
    wxGridEvent event(_pins->Grid()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, _pins->Grid(), row, PIN_GRID_COL_FUNCTION);
    // Just one dialog is expected, so a claim question here would fail the test as an unexpected
    // dialog.
    wxTEST_DIALOG(_pins->Grid()->GetEventHandler()->ProcessEvent(event),
                  expect_question("Would you like to set gpio0_a2?", true));
    // The mask 0xf00 picks bits 8-11, the field of a2, which mux value 0 leaves at zero.
    EXPECT_EQ(_dir->ReadRegister(kRegA) & 0xf00u, 0u);
}

TEST_F(PinClaimsWindow, IomuxPageAsksBeforeTakingAClaimedPin) {
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    const uint32_t before = _dir->ReadRegister(kRegA);
    const wxTreeListItem rx = Item({"UART1", "M0", "UART1_RX_M0"});
    ASSERT_TRUE(rx.IsOk());

    // Cancel: nothing written, nothing ticked, the gpio0_a1 route kept.
    wxTEST_DIALOG(Click(rx), expect_question("Would you like to change UART1_RX_M0?", true),
                  ExpectMessage(kA2Question, wxICON_WARNING, wxID_NO));
    pump();
    EXPECT_EQ(_dir->ReadRegister(kRegA), before);
    EXPECT_NE(_iomux->Tree()->GetCheckedState(rx), wxCHK_CHECKED);
    EXPECT_FALSE(_iomux->Routes()->contains("UART1_RX_M0"));
    EXPECT_TRUE(_iomux->Routes()->contains("gpio0_a1"));
    EXPECT_EQ(TopLine(), "Not written: UART1_RX_M0 on gpio0a1");

    // Change it anyway: then the collision with the GPIO, then the write.
    wxTEST_DIALOG(Click(rx), expect_question("Would you like to change UART1_RX_M0?", true),
                  ExpectMessage(kA2Question, wxICON_WARNING, wxID_YES),
                  expect_question("Collision:\r\nUART1_RX_M0|gpio0_a1\r\nWould you like to add?", true));
    // UART1_RX_M0 is mux value 2 of a1, so 2 << 4 = 0x20 lands in bits 4-7, and a0's field below
    // it stays as it was.
    EXPECT_EQ(_dir->ReadRegister(kRegA), (before & ~0xf0u) | 0x20u);
    EXPECT_EQ(_iomux->Tree()->GetCheckedState(rx), wxCHK_CHECKED);

    // Unrouting UART1_TX_M0 clears a0's field: the serial driver's pin.
    const wxTreeListItem tx = Item({"UART1", "M0", "UART1_TX_M0"});
    const wxString clear_question =
        "A1 (gpio0a0) is claimed by the kernel: fe650000.serial (function uart1, group uart1m0-xfer). "
        "Changing it to gpio0_a0 may stop the kernel working with it.";
    // The item is already ticked, so this click asks to untick it. Refusing the claim question
    // must leave the mux field, the tick and the route as they were.
    wxTEST_DIALOG(Click(tx), expect_question("Would you like to change UART1_TX_M0?", true),
                  ExpectMessage(clear_question, wxICON_WARNING, wxID_NO));
    pump();
    EXPECT_EQ(_dir->ReadRegister(kRegA) & 0xfu, 0x2u);
    EXPECT_EQ(_iomux->Tree()->GetCheckedState(tx), wxCHK_CHECKED);
    EXPECT_TRUE(_iomux->Routes()->contains("UART1_TX_M0"));
}

TEST_F(PinClaimsWindow, BoardWithoutPinmuxPinsHasNoOwnersAndNoQuestion) {
    // SetUp has already opened a window on the claimed board, so that one is closed before Start
    // opens another with a different profile.
    TearDown();
    Json board = claimed_board();
    board.erase("pin_claims");
    Start(board);
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    EXPECT_FALSE(_pins->HasOwnerColumn());
    EXPECT_EQ(_pins->Grid()->GetNumberCols(), PIN_GRID_COL_COUNT);
    const int row = Row("A1");
    wxGridEvent event(_pins->Grid()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, _pins->Grid(), row, PIN_GRID_COL_FUNCTION + 1);
    // This is the same cell that raises the claim question on the claimed board. Without claims
    // the first question alone leads to the write, and a0's field becomes 1.
    wxTEST_DIALOG(_pins->Grid()->GetEventHandler()->ProcessEvent(event),
                  expect_question("Would you like to set SPI0_CLK?", true));
    EXPECT_EQ(_dir->ReadRegister(kRegA) & 0xfu, 0x1u);
}
