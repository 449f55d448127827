/*
 * Drives the main window and its dialogs from within a test. FrameFixture prepares a program
 * directory, opens the window on it and sends it menu commands; dialogs raised by those commands
 * go through the modal hook to expectation objects, which answer in the user's place. Wait and
 * progress dialogs run for real instead, and a timer callback can cancel the latter with simulated
 * input. Tests run outside the application's main loop, so pump handles events wherever drawing or
 * deferred destruction has to take place.
 */
#include "gui/gui_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "model/chip_file.h"
#include "ui/form/progress_dlg_base.h"
#include "ui/form/prompt_dlg_base.h"
#include "shell/open_project_dlg.h"
#include "ui/wait_dialog.h"

namespace lumaro::test {

namespace fs = std::filesystem;

int GuiTestHook::Enter(wxDialog* dialog) {
    // The real wait and progress dialogs run.
    if (dynamic_cast<PromptDlg*>(dialog) || dynamic_cast<ProgressDlg*>(dialog)) return wxID_NONE;
    // A dialog nobody expected has been reported; shown for real it would
    // wait for a click that never comes, so it is cancelled instead.
    const int answer = wxTestingModalHook::Enter(dialog);
    return answer == wxID_NONE ? wxID_CANCEL : answer;
}

// A rectangle at (100,50) sized 80x30 gets the pointer at (96,46), then at (140,65). The yields
// let each move be handled before the click follows.
void click_at(const wxRect& on_screen) {
    wxUIActionSimulator input;
    input.MouseMove(on_screen.GetPosition() - wxPoint(4, 4));
    wxYield();
    input.MouseMove(on_screen.GetPosition() + on_screen.GetSize() / 2);
    wxYield();
    input.MouseClick();
    wxYield();
}

void CancelWhenShown::Look() {
    if (_acted || !_dialog || !_dialog->IsModal() || !_dialog->IsShownOnScreen()) return;
    // Set before the screenshot, which pumps events: a timer tick handled there must not act a
    // second time.
    _acted = true;
    _timer.Stop();
    _dialog->Raise();
    _dialog->m_btn_cancel->SetFocus();
    if (!_shot.empty()) save_screenshot(_dialog, _shot);
    // Copied before the input below, which may end the dialog.
    count_shown = from_wx(_dialog->m_count_text->GetLabel());
    cancel_label = from_wx(_dialog->m_btn_cancel->GetLabel());
    wxUIActionSimulator input;
    if (_by == By::click) {
        click_at(_dialog->m_btn_cancel->GetScreenRect());
    } else {
        input.Char(WXK_ESCAPE);
    }
}

void GuiTestHook::ReportFailure(const wxString& message) { ADD_FAILURE() << message.utf8_string(); }

// Handles events at least once, even for 0 milliseconds.
void pump(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        // Yield runs the toolkit's own events (drawing included), with a
        // temporary event loop when the test has none running.
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
}

int text_width(wxWindow* window, const wxFont& font, const wxString& text) {
    wxClientDC dc(window);
    dc.SetFont(font);
    return dc.GetTextExtent(text).GetWidth();
}

void save_screenshot(wxWindow* window, const std::string& name) {
    window->Raise();
    window->Refresh();
    window->Update();
    pump(400);
    // GTK 3 draws through its own buffers, so a screen device context reads
    // back nothing; ImageMagick reads the X server's picture instead.
    wxRect rect = window->GetScreenRect();
    fs::path dir = fs::path(LUMARO_BUILD_DIR).parent_path() / "screenshots";
    fs::create_directories(dir);
    // The crop is cut from the whole screen, hence the raise above. A negative origin is clamped:
    // 800x600 at (-5,20) becomes 800x600+0+20.
    std::string cmd = fmt::format("import -window root -crop {}x{}+{}+{} +repage '{}' 2>/dev/null", rect.width,
                                  rect.height, std::max(0, rect.x), std::max(0, rect.y), (dir / name).string());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

int SaveAs::OnInvoked(wxFileDialog* dialog) const {
    dialog->SetPath(_path.string());
    // Gives up after 200 rounds of 10 ms, about two seconds; the check below then reports the
    // missing path.
    for (int i = 0; i < 200 && dialog->GetPath().empty(); ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    EXPECT_EQ(dialog->GetPath().utf8_string(), _path.string());
    return wxID_OK;
}

void FrameFixture::Open(const Json& config, bool sample_chips) {
    OpenWith([](ProgramDir&) {}, config, sample_chips);
}

void FrameFixture::OpenWith(const std::function<void(ProgramDir&)>& setup, const Json& config, bool sample_chips) {
    _dir = std::make_unique<ProgramDir>(config, sample_chips);
    // Must come before the window is created, so that it starts with the added files in place.
    setup(*_dir);
    _frame = new MainFrame(nullptr, _dir->path());
    _frame->Show();
    pump(100);
}

void FrameFixture::TearDown() {
    if (_frame) {
        // Without writing settings: drop the close handler's work.
        _frame->Unbind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, _frame);
        // Destroy only queues a top-level window for deletion; the pump lets that happen before
        // the program directory is released.
        _frame->Destroy();
        _frame = nullptr;
        pump(20);
    }
    _dir.reset();
}

// Handled synchronously, so an expectation for any dialog the command opens must already be in
// place.
void FrameFixture::Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(_frame);
    _frame->ProcessWindowEvent(event);
}

bool FrameFixture::Enabled(int id) {
    _frame->DoMenuUpdates();
    // A tool with this id decides; the menu bar is asked only when the toolbar has none.
    if (wxToolBar* tools = _frame->GetToolBar()) {
        tools->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
        if (tools->FindById(id)) return tools->GetToolEnabled(id);
    }
    return _frame->GetMenuBar()->IsEnabled(id);
}

int ChooseChip::OnInvoked(OpenProjectDlgEx* dialog) const {
    int index = dialog->ChipChoice()->FindString(to_wx(_chip));
    EXPECT_NE(index, wxNOT_FOUND) << _chip;
    dialog->ChipChoice()->SetSelection(index);
    EXPECT_TRUE(dialog->AcceptSelection());
    return wxID_OK;
}

void FrameFixture::OpenChip(const std::string& chip) {
    wxTEST_DIALOG(Command(MENU_PRJ_OPEN), ChooseChip(chip));
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_EQ(_frame->CurrentChip(), chip);
}

}  // namespace lumaro::test
