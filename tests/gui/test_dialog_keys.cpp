// The dialogs answer the keyboard as the user presses it: real key events
// through the X server, a real modal loop, no testing hook in between.
#include <functional>
#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "gui/gui_support.h"
#include "model/chip_file.h"
#include "support/chip_json.h"
#include "pages/gpio_prop_dlg.h"
#include "pages/prop_config_dlg.h"
#include "shell/open_project_dlg.h"
#include "ui/dialog_base.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

// Shows the dialog modally and, once it is up, presses the key. A dialog that
// ignores the key is ended after a while with wxID_ABORT, so nothing hangs.
int press_in_modal(wxDialog& dialog, int key) {
    wxTimer press, give_up;
    press.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        dialog.Raise();
        dialog.SetFocus();
        wxYield();
        wxUIActionSimulator().Char(key);
    });
    give_up.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.IsModal()) dialog.EndModal(wxID_ABORT);
    });
    press.StartOnce(400);
    give_up.StartOnce(4000);
    return dialog.ShowModal();
}

// The dialog's button with this label.
wxButton* button_labelled(wxDialog& dialog, const wxString& label) {
    for (wxWindow* child : dialog.GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetLabel() == label) return button;
    return nullptr;
}

// Shows the dialog modally and clicks the button with the real pointer.
int click_in_modal(wxDialog& dialog, const wxString& label) {
    wxTimer click, give_up;
    click.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxButton* button = button_labelled(dialog, label);
        if (!button) return;
        wxUIActionSimulator input;
        input.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
        wxYield();
        input.MouseClick();
    });
    give_up.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.IsModal()) dialog.EndModal(wxID_ABORT);
    });
    click.StartOnce(400);
    give_up.StartOnce(4000);
    return dialog.ShowModal();
}

// Shows the dialog modally and runs the steps one after another, a few
// hundred milliseconds apart, so the toolkit has handled each key before the
// next step looks. A dialog still open after the last step ends with
// wxID_ABORT.
int steps_in_modal(wxDialog& dialog, std::vector<std::function<void()>> steps) {
    size_t next = 0;
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!dialog.IsModal()) return;
        if (next < steps.size()) {
            steps[next++]();
            return;
        }
        tick.Stop();
        dialog.EndModal(wxID_ABORT);
    });
    tick.Start(300);
    return dialog.ShowModal();
}

class DialogKeys : public ::testing::Test {
protected:
    void SetUp() override {
        _frame = new wxFrame(nullptr, wxID_ANY, "keys", wxDefaultPosition, wxSize(800, 600));
        _frame->Show();
        pump(100);
    }
    void TearDown() override {
        _frame->Destroy();
        pump(50);
    }
    wxFrame* _frame = nullptr;
};

}  // namespace

TEST_F(DialogKeys, EscapeEndsEveryDialogWithoutOk) {
    ChipMap chips;
    chips.insert("HV2200", chip_doc(Json::object()));
    std::vector<std::pair<const char*, std::function<std::unique_ptr<wxDialog>()>>> dialogs = {
        {"chip dialog", [&] { return std::make_unique<OpenProjectDlgEx>(_frame, "eng", chips); }},
        {"GPIO property dialog",
         [&] {
             GpioPropertyLists lists;
             lists[GPIO_PROP_PULL] = {"up", "down"};
             return std::make_unique<GpioPropDlgEx>(_frame, "eng", "gpio0a0", lists, GpioProperties{});
         }},
        {"IOmux property dialog",
         [&] {
             return std::make_unique<PropConfigDlgEx>(_frame, "cn", "UART0_TX_M0", std::vector<std::string>{"up"},
                                                      std::vector<std::string>{"ds1"}, "", "");
         }},
    };
    for (const auto& [what, make] : dialogs) {
        SCOPED_TRACE(what);
        auto dialog = make();
        EXPECT_EQ(press_in_modal(*dialog, WXK_ESCAPE), wxID_CANCEL);
    }
}

TEST_F(DialogKeys, ApplyClickedWithThePointerTakesTheChoices) {
    {
        PropConfigDlgEx dialog(_frame, "eng", "UART0_TX_M0", {"none", "up"}, {"ds0", "ds1"}, "up", "ds1");
        EXPECT_EQ(click_in_modal(dialog, "Apply"), wxID_OK);
        EXPECT_EQ(dialog.PropertyPull, "up");
        EXPECT_EQ(dialog.PropertyDS, "ds1");
    }
    {
        GpioPropertyLists lists;
        lists[GPIO_PROP_PULL] = {"up", "down"};
        GpioProperties chosen;
        chosen[GPIO_PROP_PULL] = "down";
        GpioPropDlgEx dialog(_frame, "cn", "gpio0a0", lists, chosen);
        EXPECT_EQ(click_in_modal(dialog, wxString::FromUTF8("设置")), wxID_OK);
        EXPECT_EQ(dialog.PropertyPull, "down");
    }
}

// The chip dialog opens with its chip list focused, as a key typed at once
// shows, and at the size the user left the last one at. Without a window
// manager the resize itself is a SetSize; everything else is real input.
TEST_F(DialogKeys, DialogsOpenFocusedAndAtTheSizeTheUserGaveThem) {
    forget_dialog_sizes();
    ChipMap chips;
    chips.insert("HV2200", chip_doc(Json::object()));
    chips.insert("HV3300", chip_doc(Json::object()));
    const auto down_picks_a_chip = [](OpenProjectDlgEx& dialog) {
        return std::vector<std::function<void()>>{
            [&] { dialog.Raise(); },
            [&] {
                EXPECT_EQ(wxWindow::FindFocus(), dialog.ChipChoice());
                wxUIActionSimulator().Char(WXK_DOWN);
            },
            [&] { EXPECT_NE(dialog.ChipChoice()->GetSelection(), wxNOT_FOUND) << "Down reached no chip list"; },
        };
    };

    wxSize user_size;
    {
        OpenProjectDlgEx dialog(_frame, "eng", chips);
        user_size = dialog.GetSize() + wxSize(180, 60);
        auto steps = down_picks_a_chip(dialog);
        steps.push_back([&] { dialog.SetSize(user_size); });
        steps.push_back([&] { wxUIActionSimulator().Char(WXK_ESCAPE); });
        EXPECT_EQ(steps_in_modal(dialog, steps), wxID_CANCEL);
    }
    // Twice: a dialog closed at the size it opened with keeps the user's size.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OpenProjectDlgEx dialog(_frame, "eng", chips);
        EXPECT_NE(dialog.GetSize(), user_size);
        auto steps = down_picks_a_chip(dialog);
        steps.push_back([&] {
            EXPECT_EQ(dialog.GetSize(), user_size);
            if (round == 0) save_screenshot(&dialog, "chip_dialog_remembered_size.png");
            wxUIActionSimulator().Char(WXK_ESCAPE);
        });
        EXPECT_EQ(steps_in_modal(dialog, steps), wxID_CANCEL);
    }
    // Another kind of dialog keeps its own size, and its first list has the focus.
    {
        PropConfigDlgEx dialog(_frame, "eng", "UART0_TX_M0", {"none", "up"}, {"ds0", "ds1"}, "", "");
        const wxSize own = dialog.GetSize();
        std::vector<std::function<void()>> steps = {
            [&] { dialog.Raise(); },
            [&] {
                EXPECT_EQ(dialog.GetSize(), own);
                EXPECT_EQ(wxWindow::FindFocus(), dialog.PullChoice());
                wxUIActionSimulator().Char(WXK_ESCAPE);
            },
        };
        EXPECT_EQ(steps_in_modal(dialog, steps), wxID_CANCEL);
    }
    forget_dialog_sizes();
}
