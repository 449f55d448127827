// Writes the program has reason to doubt, in the real window against the
// simulated board: another chip's board, and a voltage select that the
// domain's supply contradicts. Each is asked first; Cancel writes nothing.
#include <fstream>
#include <string>
#include <vector>

#include <wx/stattext.h>

#include "gui/gui_support.h"
#include "pages/gpio_panel.h"
#include "pages/gpio_prop_dlg.h"
#include "pages/pin_panel.h"
#include "shell/output_panel.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

namespace fs = std::filesystem;

// The sample board that goes with HV2200.
Json hv2200_board(const Json& patch = nullptr) {
    // The file is parsed anew on each call, so a patch changes only the copy handed to that
    // caller.
    Json board = Json::parse(std::ifstream(fs::path(LUMARO_BUILD_DIR) / "boards" / "board.json"));
    // A merge patch overwrites the members it names and removes those it sets to null. A patch
    // that is itself null would replace the whole board with null, so the default argument has to
    // skip this step.
    if (!patch.is_null()) board.merge_patch(patch);
    return board;
}

// Answers the property dialog after `act` has set its drop-downs.
class AnswerProperties : public wxExpectModalBase<GpioPropDlgEx> {
public:
    explicit AnswerProperties(std::function<void(GpioPropDlgEx*)> act) : _act(std::move(act)) {}

protected:
    // Runs in place of the dialog's modal loop. No OK button is clicked here, so TakeResults is
    // called by hand, after `_act` has made its choices and before the caller sees wxID_OK.
    int OnInvoked(GpioPropDlgEx* dialog) const override {
        _act(dialog);
        dialog->TakeResults();
        return wxID_OK;
    }

private:
    std::function<void(GpioPropDlgEx*)> _act;
};

// The labels of a window's static texts that are shown.
std::vector<std::string> shown_labels(wxWindow* window) {
    std::vector<std::string> labels;
    // Only direct children are looked at; a label inside a nested panel would not be found.
    for (wxWindow* child : window->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child); text && text->IsShown())
            labels.push_back(text->GetLabel().utf8_string());
    return labels;
}

class GuardedWrites : public FrameFixture {
protected:
    // The chip opened and the board installed are separate arguments, so a test can make them
    // disagree. The board goes in while the program directory is being set up, before the chip is
    // opened.
    void OpenBoard(const std::string& chip, const Json& profile) {
        OpenWith([&](ProgramDir& dir) { dir.InstallBoard(profile); });
        OpenChip(chip);
        _pins = _frame->FindPage<PinPanelEx>(_frame->DebugNotebook(), "Pin");
        _gpio = _frame->FindPage<GpioPanelEx>(_frame->DebugNotebook(), "Gpio");
        ASSERT_NE(_pins, nullptr);
        ASSERT_NE(_gpio, nullptr);
    }

    // Double-clicks the function's cell on the Pin page.
    void DoubleClick(const std::string& function) {
        wxGrid* grid = _pins->Grid();
        // Columns left of PIN_GRID_COL_FUNCTION are skipped, and the first match in row order gets
        // the one event.
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            for (int col = PIN_GRID_COL_FUNCTION; col < grid->GetNumberCols(); ++col) {
                if (grid->GetCellValue(row, col) != to_wx(function)) continue;
                wxGridEvent event(grid->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, grid, row, col);
                // ProcessEvent handles the event before it returns, so the dialogs it raises
                // appear inside the wxTEST_DIALOG around the call.
                grid->GetEventHandler()->ProcessEvent(event);
                return;
            }
        ADD_FAILURE() << "no cell " << function;
    }

    static ExpectMessage set_question(const std::string& function) {
        return expect_question(to_wx("Would you like to set " + function + "?"), true);
    }

    void ChooseGpioRow(const std::string& gpio) {
        wxGrid* grid = _gpio->Grid();
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            if (grid->GetRowLabelValue(row) == to_wx(gpio)) {
                // Clears earlier selections so that the chosen row is the only one when
                // TakeMenuRow runs.
                grid->ClearSelection();
                grid->SelectRow(row);
                ASSERT_TRUE(_gpio->TakeMenuRow());
                return;
            }
        ADD_FAILURE() << "no row " << gpio;
    }

    // Sends the menu command straight to the panel without opening a popup, so ChooseGpioRow has
    // to come first to give it a row.
    void GpioMenu(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(_gpio);
        _gpio->ProcessWindowEvent(event);
    }

    // Both stay null until OpenBoard has run; the helpers above dereference them unchecked.
    PinPanelEx* _pins = nullptr;
    GpioPanelEx* _gpio = nullptr;
};

}  // namespace

TEST_F(GuardedWrites, AnotherChipsBoardIsWrittenOnlyOnceTheUserSaysSo) {
    OpenBoard("HV1100", hv2200_board());
    // The same sentence is expected in the connect warning, the output line, the write question
    // and the detail of the refusal.
    const wxString mismatch =
        "This board is not HV1100: its device tree says \"halvorn,hv2200-evb\", \"halvorn,hv2200\", and HV1100 is "
        "\"halvorn,hv1100\"";
    wxTEST_DIALOG(Command(TOOL_CONNECT),
                  ExpectMessage(mismatch + "\n\nEvery write to this board is refused until you confirm \"Write anyway\".",
                                wxICON_WARNING));
    ASSERT_TRUE(_frame->Connected());
    EXPECT_EQ(_frame->Output()->Lines().back(), mismatch.utf8_string());

    // HV1100's UART2_RX_M0 field is in 0x2017000c: plain memory on this board.
    constexpr uint32_t kHv1100Mux = 0x2017000c;
    const wxString question = mismatch + ". Write to it anyway?";
    const ExpectMessage refused = expect_error("Write IOmux failed").WithDetail(mismatch.utf8_string());
    // Dialogs are matched in order: the usual set question, the mismatch warning answered No, then
    // the error that reports the refused write.
    wxTEST_DIALOG(DoubleClick("UART2_RX_M0"), set_question("UART2_RX_M0"),
                  ExpectMessage(question, wxICON_WARNING, wxID_NO), refused);
    EXPECT_EQ(_dir->ReadRegister(kHv1100Mux), 0u);

    // The question comes again after a No, so a refusal is not remembered. With Yes, no error
    // dialog may follow.
    wxTEST_DIALOG(DoubleClick("UART2_RX_M0"), set_question("UART2_RX_M0"),
                  ExpectMessage(question, wxICON_WARNING, wxID_YES));
    EXPECT_NE(_dir->ReadRegister(kHv1100Mux), 0u);

    // Once said, it holds for this connection ...
    wxTEST_DIALOG(DoubleClick("UART2_TX_M0"), set_question("UART2_TX_M0"));
    // ... and not for the next one.
    Command(TOOL_DISCONNECT);
    // The Yes given earlier ended with the disconnect, so connecting warns again and the next
    // double-click asks again.
    wxTEST_DIALOG(Command(TOOL_CONNECT), ExpectMessage(mismatch + "\n\nEvery write to this board is refused until you "
                                                                  "confirm \"Write anyway\".",
                                                       wxICON_WARNING));
    wxTEST_DIALOG(DoubleClick("UART2_RX_M0"), set_question("UART2_RX_M0"),
                  ExpectMessage(question, wxICON_WARNING, wxID_NO), refused);
}

TEST_F(GuardedWrites, VselThatTheSupplyContradictsIsAskedFirst) {
    // vccio1 (gpio1a0..gpio1b7) is fed 3300 mV by ldo3_vccio1_s0.
    OpenBoard("HV2200", hv2200_board());
    // Chip and board match here, so no warning is expected around the connect.
    Command(TOOL_CONNECT);
    ASSERT_TRUE(_frame->Connected());
    constexpr uint32_t kVsel = 0xf4180140;
    // Kept for comparison, so the checks below do not depend on which value the register starts
    // with.
    const uint32_t before = _dir->ReadRegister(kVsel);
    // The domain covers gpio1a0 to a7 and gpio1b0 to b7, 8 + 8 = 16 pads. Choosing 1.8V means 1800
    // mV against a 3300 mV supply, which raises the question.
    const wxString question =
        "Setting gpio1a0's Vsel to 1.8V sets the whole vccio1 domain (16 GPIOs, gpio1a0 to gpio1b7), but its supply "
        "ldo3_vccio1_s0 is 3300mV. Pads set to 1.8V but fed 3300mV can be damaged.";
    auto choose_18 = [](GpioPropDlgEx* d) {
        // The dialog says what a voltage select reaches.
        const std::vector<std::string> labels = shown_labels(d);
        EXPECT_NE(std::find(labels.begin(), labels.end(),
                            "Vsel sets the whole vccio1 domain (16 GPIOs, gpio1a0 to gpio1b7)."),
                  labels.end());
        d->Choice(GPIO_PROP_VSEL)->SetStringSelection("1.8V");
    };

    ChooseGpioRow("gpio1a0");
    // The property dialog is accepted first and the supply question follows, so No has to stop a
    // change that was already confirmed once.
    wxTEST_DIALOG(GpioMenu(GpioPanelEx::POPMENU_WRITE_PORT), AnswerProperties(choose_18),
                  ExpectMessage(question, wxICON_WARNING, wxID_NO));
    pump();
    EXPECT_EQ(_dir->ReadRegister(kVsel), before);
    EXPECT_EQ(_frame->Output()->Lines().front(),
              "gpio1a0    set vsel as 1.8V    not written: the supply speaks against it, nothing of this change was "
              "written");

    ChooseGpioRow("gpio1a0");
    // The same choice answered Yes goes through: the closing message appears and the register
    // differs from its earlier value.
    wxTEST_DIALOG(GpioMenu(GpioPanelEx::POPMENU_WRITE_PORT), AnswerProperties(choose_18),
                  ExpectMessage(question, wxICON_WARNING, wxID_YES), expect_info("Modify Done"));
    EXPECT_NE(_dir->ReadRegister(kVsel), before);
}

TEST_F(GuardedWrites, TheWarningSpeaksChinese) {
    // Calls OpenWith directly because OpenBoard takes no configuration. `_pins` and `_gpio`
    // therefore stay null, and the grid helpers cannot be used in this test.
    OpenWith([](ProgramDir& dir) { dir.InstallBoard(hv2200_board()); }, default_config("cn"));
    OpenChip("HV1100");
    const std::string mismatch =
        "此开发板不是 HV1100:其设备树为 \"halvorn,hv2200-evb\", \"halvorn,hv2200\",而 HV1100 为 \"halvorn,hv1100\"";
    // The text is UTF-8 in a std::string; FromUTF8 decodes it whatever the current locale is.
    wxTEST_DIALOG(Command(TOOL_CONNECT),
                  ExpectMessage(wxString::FromUTF8(mismatch + "\n\n在您确认“仍然写入”之前,对此开发板的所有写入都将被拒绝。"),
                                wxICON_WARNING));
    EXPECT_EQ(_frame->Output()->Lines().back(), mismatch);
}
