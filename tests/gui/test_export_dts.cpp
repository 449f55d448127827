// Project → Export Pin State as Device Tree, chosen in the real menu with
// real input, against the simulated HV2200 board; Debian's dtc must take the
// file it writes.
#include <fstream>

#include <wx/menu.h>
#include <wx/uiaction.h>

#include "gui/gui_support.h"
#include "shell/output_panel.h"
#include "support/dtc.h"
#include "support/temp_dir.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

namespace fs = std::filesystem;

Json hv2200_board() {
    return Json::parse(std::ifstream(fs::path(LUMARO_BUILD_DIR) / "boards" / "board.json"));
}

// The file dialog offers "<chip>_pinstate.dtsi" before it is answered.
class OffersNameThenSaveAs : public SaveAs {
public:
    OffersNameThenSaveAs(std::string name, fs::path path) : SaveAs(std::move(path)), _name(std::move(name)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        EXPECT_EQ(dialog->GetFilename().utf8_string(), _name);
        EXPECT_EQ(dialog->GetWildcard(), "*.dtsi");
        return SaveAs::OnInvoked(dialog);
    }

private:
    std::string _name;
};

class ExportDts : public FrameFixture {
protected:
    // Opens the Project menu with a real click on the menu bar and walks
    // down it with the arrow key until the item is highlighted, then
    // presses Return; whatever that opens runs inside this call. False when
    // the item was never highlighted (the menu is then closed again).
    bool ChooseFromProjectMenu(int id) {
        int highlighted = wxID_NONE;
        auto on_highlight = [&](wxMenuEvent& event) {
            highlighted = event.GetMenuId();
            event.Skip();
        };
        _frame->Bind(wxEVT_MENU_HIGHLIGHT, on_highlight);
        _frame->Raise();
        _frame->SetFocus();
        pump(300);
        wxMenuBar* bar = _frame->GetMenuBar();
        wxUIActionSimulator input;
        // "Project" is the bar's first menu, at its left end.
        input.MouseMove(bar->GetScreenPosition() + wxPoint(bar->FromDIP(20), bar->GetSize().y / 2));
        pump(100);
        input.MouseClick();
        pump(400);
        for (int step = 0; step < 12 && highlighted != id; ++step) {
            input.Char(WXK_DOWN);
            pump(150);
        }
        _frame->Unbind(wxEVT_MENU_HIGHLIGHT, on_highlight);
        if (highlighted != id) {
            input.Char(WXK_ESCAPE);
            pump(200);
            return false;
        }
        input.Char(WXK_RETURN);
        // The command, its file dialog, the board reads and the message
        // box all run while the events are pumped.
        for (int i = 0; i < 100 && !_done; ++i) pump(100);
        return true;
    }

    bool _done = false;
};

TEST_F(ExportDts, MenuItemWritesAFragmentDtcTakes) {
    OpenWith([](ProgramDir& dir) { dir.InstallBoard(hv2200_board()); });
    OpenChip("HV2200");
    EXPECT_FALSE(Enabled(MENU_PRJ_EXPORT_DTS));  // no board to read
    Command(TOOL_CONNECT);
    ASSERT_TRUE(_frame->Connected());
    EXPECT_TRUE(Enabled(MENU_PRJ_EXPORT_DTS));
    EXPECT_EQ(_frame->GetMenuBar()->GetLabel(MENU_PRJ_EXPORT_DTS), "Export Pin State as Device Tree...");

    // A GPIO driving high, through the board's own shell.
    BoardSim* board = _dir->Board();
    for (const char* command : {"io -4 0xf4300008 0x00010001", "io -4 0xf4300000 0x00010001"}) {
        ToolRun change = board->adb({"-s", board->serial(), "shell", command});
        ASSERT_EQ(change.status, 0) << change.err;
    }

    TempDir out;
    const fs::path file = out.path() / "HV2200_pinstate.dtsi";
    // Ends the wait for the command once its message box has been answered.
    struct Done : public ExpectMessage {
        Done(bool& done) : ExpectMessage("Pin state exported as device tree: HV2200_pinstate.dtsi", wxICON_INFORMATION),
                           _done(done) {}
        int OnInvoked(wxMessageDialog* dialog) const override {
            _done = true;
            return ExpectMessage::OnInvoked(dialog);
        }
        bool& _done;
    };
    bool chosen = false;
    wxTEST_DIALOG(chosen = ChooseFromProjectMenu(MENU_PRJ_EXPORT_DTS),
                  OffersNameThenSaveAs("HV2200_pinstate.dtsi", file), Done(_done));
    ASSERT_TRUE(chosen) << "the menu item was never highlighted";

    const std::string text = read_text_file(file);
    EXPECT_NE(text.find(" * Chip:  HV2200\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" * Board: adb " + board->serial() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" * Tool:  Lumaro v9.9\n"), std::string::npos);
    EXPECT_NE(text.find("\tuart2_pins: uart2-pins {\n\t\tpins = \"gpio1b2\", \"gpio1b3\";\n"), std::string::npos);
    EXPECT_NE(text.find("\tgpio_state: gpio-state {\n\t\tpins = \"gpio0a0\";\n"), std::string::npos) << text;
    const ToolRun dtc = compile_pinctrl_file(file);
    EXPECT_EQ(dtc.status, 0) << dtc.err;
    EXPECT_EQ(dtc.err, "");
    EXPECT_EQ(_frame->Output()->Lines().back(), "Wrote " + file.string() + ": 3 groups, 9 pins");

    auto* notebook = _frame->OutputNotebook();
    notebook->SetSelection(notebook->GetPageIndex(_frame->Output()));
    save_screenshot(_frame, "export_dts_output.png");

    Command(TOOL_DISCONNECT);
    EXPECT_FALSE(Enabled(MENU_PRJ_EXPORT_DTS));
}

// A board that stops answering during the GPIO reads: the cause is shown and
// no file is written.
TEST_F(ExportDts, BoardThatStopsAnsweringWritesNothing) {
    Json profile = hv2200_board();
    profile["faults"]["die_after_commands"] = 60;
    OpenWith([&](ProgramDir& dir) { dir.InstallBoard(profile); }, default_config("cn"));
    OpenChip("HV2200");
    Command(TOOL_CONNECT);
    ASSERT_TRUE(_frame->Connected());
    EXPECT_EQ(_frame->GetMenuBar()->GetLabel(MENU_PRJ_EXPORT_DTS).utf8_string(), "将引脚状态导出为设备树...");
    TempDir out;
    const fs::path file = out.path() / "board.dtsi";
    wxTEST_DIALOG(Command(MENU_PRJ_EXPORT_DTS), SaveAs(file),
                  expect_error(wxString::FromUTF8("导出引脚状态失败")).WithDetail("exception!!!"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 0);
}

}  // namespace
