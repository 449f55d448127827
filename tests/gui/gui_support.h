#pragma once
// A real MainFrame against a temporary program directory, and the helpers the
// window tests share: message-box expectations, event pumping, screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/weakref.h>

// Our hook lets the wait dialog run its real modal loop and reports failures
// to the test framework.
#define wxTEST_DIALOG_HOOK_CLASS ::lumaro::test::GuiTestHook
#include <wx/testing.h>

#include "model/json.h"
#include "shell/main_frame.h"
#include "shell/open_project_dlg.h"
#include "support/boardsim_fixture.h"
#include "support/program_dir.h"
#include "ui/form/progress_dlg_base.h"
#include "ui/wait_dialog.h"

namespace lumaro::test {

class GuiTestHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    int Enter(wxDialog* dialog) override;
    void ReportFailure(const wxString& message) override;
};

// Runs the toolkit's pending events and idle handlers for a while.
void pump(int milliseconds = 50);

// How wide `text` is in `font` on the window: a column of at least this
// width shows it whole.
int text_width(wxWindow* window, const wxFont& font, const wxString& text);

// Saves a picture of the window to build/screenshots/<name>.
void save_screenshot(wxWindow* window, const std::string& name);

// A message box with this exact text and icon style, answered with `answer`.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog> {
public:
    ExpectMessage(const wxString& text, long icon, int answer = wxID_OK)
        : _text(text), _icon(icon), _answer(answer) {}

    // The same, with a detail text below the message that must hold part.
    // A copy: wxTEST_DIALOG keeps its expectations by reference.
    ExpectMessage WithDetail(const std::string& part) const {
        ExpectMessage with = *this;
        with._detail = part;
        return with;
    }

    // The same, where the message need only begin with the text.
    ExpectMessage Starting() const {
        ExpectMessage with = *this;
        with._starting = true;
        return with;
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        if (_starting) {
            EXPECT_TRUE(dialog->GetMessage().utf8_string().starts_with(_text.utf8_string())) << dialog->GetMessage();
        } else {
            EXPECT_EQ(dialog->GetMessage().utf8_string(), _text.utf8_string());
        }
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & _icon) << "icon of: " << _text;
        if (!_detail.empty()) {
            EXPECT_NE(dialog->GetExtendedMessage().utf8_string().find(_detail), std::string::npos)
                << "detail of " << _text << ": " << dialog->GetExtendedMessage();
        }
        return _answer;
    }

private:
    wxString _text;
    long _icon;
    int _answer;
    std::string _detail;
    bool _starting = false;
};

inline ExpectMessage expect_error(const wxString& text) { return ExpectMessage(text, wxICON_ERROR); }
inline ExpectMessage expect_info(const wxString& text) { return ExpectMessage(text, wxICON_INFORMATION); }
inline ExpectMessage expect_question(const wxString& text, bool yes) {
    return ExpectMessage(text, wxICON_WARNING, yes ? wxID_YES : wxID_NO);
}

// Answers a file dialog (save or open) with a path. GTK's chooser takes the
// name and folder asynchronously, so the answer waits until the dialog
// reports the path.
class SaveAs : public wxExpectModalBase<wxFileDialog> {
public:
    explicit SaveAs(std::filesystem::path path) : _path(std::move(path)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override;

private:
    std::filesystem::path _path;
};

// The chip dialog: chooses the chip and presses Open.
class ChooseChip : public wxExpectModalBase<OpenProjectDlgEx> {
public:
    explicit ChooseChip(std::string chip) : _chip(std::move(chip)) {}

protected:
    int OnInvoked(OpenProjectDlgEx* dialog) const override;

private:
    std::string _chip;
};

// A real left click in the middle of a rectangle in screen coordinates,
// coming in from beside it as a hand does: a control that a resting pointer
// never entered takes no click.
void click_at(const wxRect& on_screen);

// Lets every modal dialog of type D run for real and, once one is on the
// screen (timer events look; no pause is waited through), calls steps with
// it on the user-interface thread. steps drive it with real input events
// and end it, e.g. by clicking a button.
template <class D>
class DriveWhenShown : public wxModalDialogHook {
public:
    explicit DriveWhenShown(std::function<void(D&)> steps) : _steps(std::move(steps)) {
        _timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
        Register();
    }
    ~DriveWhenShown() override {
        _timer.Stop();
        Unregister();
    }
    int driven() const { return _driven; }

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* d = dynamic_cast<D*>(dialog)) {
            _dialog = d;
            _timer.Start(50);
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    void Look() {
        if (!_dialog || !_dialog->IsModal() || !_dialog->IsShownOnScreen()) return;
        _timer.Stop();
        D* dialog = _dialog;
        _dialog = nullptr;
        ++_driven;
        dialog->Raise();
        _steps(*dialog);
    }

    std::function<void(D&)> _steps;
    D* _dialog = nullptr;
    wxTimer _timer;
    int _driven = 0;
};

// Once the progress dialog is on the screen (timer events look, no pause is
// waited through), act on it the way the user does: a real click on Cancel,
// or Escape. shot names a screenshot of the dialog taken before.
class CancelWhenShown {
public:
    enum class By { click, escape };
    // skip: how many progress dialogs to let run to their end first.
    CancelWhenShown(By by, std::string shot = {}, int skip = 0) : _by(by), _shot(std::move(shot)), _skip(skip) {
        g_on_progress_dialog_created = [this](ProgressDlg& dialog) {
            if (_skip > 0) {
                --_skip;
                return;
            }
            _dialog = &dialog;
            _timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
            _timer.Start(50);
        };
    }
    ~CancelWhenShown() {
        _timer.Stop();
        g_on_progress_dialog_created = nullptr;
    }
    bool acted() const { return _acted; }
    std::string count_shown;  // the count when the user acted
    std::string cancel_label;

private:
    void Look();

    By _by;
    std::string _shot;
    int _skip;
    wxWeakRef<ProgressDlg> _dialog;  // cleared when the dialog is gone
    wxTimer _timer;
    bool _acted = false;
};

// Owns one main window for the test; it is destroyed without writing
// settings unless Close() was called.
class FrameFixture : public ::testing::Test {
protected:
    void Open(const Json& config = default_config(), bool sample_chips = true);
    // Lets the test add files to the program directory before the window starts.
    void OpenWith(const std::function<void(ProgramDir&)>& setup, const Json& config = default_config(),
                  bool sample_chips = true);
    void TearDown() override;
    // Sends a menu or tool command as the user's click does.
    void Command(int id);
    // Asks the window for the enabled state of a menu item or tool.
    bool Enabled(int id);
    // Opens a chip through the chip dialog.
    void OpenChip(const std::string& chip);

    std::unique_ptr<ProgramDir> _dir;
    MainFrame* _frame = nullptr;
};

}  // namespace lumaro::test
