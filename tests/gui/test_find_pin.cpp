// Edit > Find Pin in the real window with real keys: Ctrl+F opens it, the
// text typed finds the pins, Enter (or a double click) selects the pin's row
// on the Pin page, also when the page's own filter hid it or its tab was
// closed. A bad expression is said in the dialog.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/srchctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "gui/gui_support.h"
#include "model/ppr.h"
#include "pages/find_pin_dlg.h"
#include "pages/pin_panel.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

FindPinDlgEx* find_pin_dialog() {
    for (wxWindow* top : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<FindPinDlgEx*>(top); dialog && dialog->IsModal()) return dialog;
    return nullptr;
}

std::vector<std::string> list_column(wxListCtrl* list, int column) {
    std::vector<std::string> out;
    for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(from_wx(list->GetItemText(i, column)));
    return out;
}

// One step of a Find Pin session; false: not yet, try again at the next tick.
using Step = std::function<bool(FindPinDlgEx&)>;

Step act(std::function<void(FindPinDlgEx&)> action) {
    return [action = std::move(action)](FindPinDlgEx& d) {
        action(d);
        return true;
    };
}

// Types the text into the focused control, then waits until the dialog's
// text shows it: every keystroke refills the list before the next is read.
std::vector<Step> type(const std::string& text, const std::string& whole) {
    return {act([text](FindPinDlgEx&) { wxUIActionSimulator().Text(text.c_str()); }),
            [whole](FindPinDlgEx& d) { return from_wx(d.FindText()->GetValue()) == whole; }};
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FindPin : public FrameFixture {
protected:

    void OpenHV2200() {
        Open();
        EXPECT_FALSE(Enabled(MENU_EDIT_FIND_PIN)) << "no chip open";
        OpenChip("HV2200");
        EXPECT_TRUE(Enabled(MENU_EDIT_FIND_PIN));
        _page = _frame->PinPage();
        _grid = _page->Grid();
    }

    // Presses Ctrl+F in the main window and, once Find Pin is up, runs the
    // steps a few hundred milliseconds apart (each key handled before the
    // next step looks), a step that is not done yet again. A dialog still up
    // after the last step is ended with wxID_ABORT. Returns whether the
    // dialog came up at all.
    bool CtrlF(std::vector<Step> steps) {
        _frame->Raise();
        _grid->SetFocus();
        pump(300);
        std::size_t next = 0;
        bool seen = false, finished = false;
        wxTimer tick;
        tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            FindPinDlgEx* dialog = find_pin_dialog();
            if (!dialog) {
                finished = seen;
                return;
            }
            seen = true;
            if (next < steps.size()) {
                if (steps[next](*dialog)) ++next;
            } else {
                dialog->EndModal(wxID_ABORT);
            }
        });
        tick.Start(300);
        wxUIActionSimulator().Char('f', wxMOD_CONTROL);
        // The dialog's modal loop runs inside this one; the bound keeps a
        // dialog that never came up from hanging the test.
        for (int i = 0; i < 150 && !finished; ++i) pump(100);
        tick.Stop();
        EXPECT_EQ(next, steps.size()) << "steps left when Find Pin closed";
        return seen;
    }

    // The pin of the grid row the Pin page has selected, or "" when none.
    std::string SelectedPin() const {
        const wxArrayInt rows = _grid->GetSelectedRows();
        if (rows.size() != 1) return {};
        return from_wx(_grid->GetCellValue(rows[0], PIN_GRID_COL_PIN));
    }

    bool PinPageCurrent() const {
        wxAuiNotebook* nb = _frame->DebugNotebook();
        return nb->GetSelection() != wxNOT_FOUND && nb->GetPage(static_cast<size_t>(nb->GetSelection())) == _page;
    }

    PinPanelEx* _page = nullptr;
    wxGrid* _grid = nullptr;
};

}  // namespace

TEST_F(FindPin, CtrlFThenTextThenEnterSelectsThePinsRow) {
    OpenHV2200();
    // Another page in front: the Pin page must come forward and scroll to the row.
    _frame->DebugNotebook()->SetSelection(2);
    const bool up = CtrlF(std::vector<Step>{act([](FindPinDlgEx& d) {
                              d.FindText()->SetFocus();
                              // Every pin before anything is typed.
                              EXPECT_EQ(d.PinList()->GetItemCount(), static_cast<int>(d.Found().size()));
                              EXPECT_GT(d.PinList()->GetItemCount(), 100);
                          })} +
                          type("UART2_TX_M0", "UART2_TX_M0") +
                          std::vector<Step>{
                              act([](FindPinDlgEx& d) {
                                  EXPECT_EQ(list_column(d.PinList(), 0), std::vector<std::string>{"A12"});
                                  EXPECT_EQ(list_column(d.PinList(), 1), std::vector<std::string>{"gpio1b2"});
                                  EXPECT_EQ(list_column(d.PinList(), 2), std::vector<std::string>{"UART2_TX_M0"});
                                  EXPECT_EQ(list_column(d.PinList(), 3),
                                            std::vector<std::string>{"0:gpio1_b2  1:UART2_TX_M0"});
                                  EXPECT_EQ(d.StatusLabel()->GetLabel(), "1 pin");
                                  save_screenshot(&d, "find_pin_dialog.png");
                              }),
                              act([](FindPinDlgEx&) { wxUIActionSimulator().Char(WXK_RETURN); }),
                          });
    ASSERT_TRUE(up) << "Ctrl+F opened no Find Pin";
    EXPECT_EQ(find_pin_dialog(), nullptr);
    EXPECT_TRUE(PinPageCurrent());
    EXPECT_EQ(SelectedPin(), "A12");
    EXPECT_EQ(from_wx(_grid->GetCellValue(_grid->GetGridCursorRow(), PIN_GRID_COL_PIN)), "A12");
    EXPECT_TRUE(_grid->IsVisible(_grid->GetGridCursorRow(), PIN_GRID_COL_PIN, false));
    save_screenshot(_frame, "find_pin_selected_A12.png");

    // The grid's last row, out of sight while the grid shows its top.
    const int last = _grid->GetNumberRows() - 1;
    const std::string bottom = from_wx(_grid->GetCellValue(last, PIN_GRID_COL_PIN));
    _grid->MakeCellVisible(0, 0);
    pump(100);
    ASSERT_FALSE(_grid->IsVisible(last, PIN_GRID_COL_PIN, false)) << "the grid shows every row: nothing to scroll";
    ASSERT_TRUE(CtrlF(std::vector<Step>{act([](FindPinDlgEx& d) { d.FindText()->SetFocus(); })} +
                      type("^" + bottom + "$", "^" + bottom + "$") +
                      std::vector<Step>{act([](FindPinDlgEx&) { wxUIActionSimulator().Char(WXK_RETURN); })}));
    EXPECT_EQ(SelectedPin(), bottom);
    EXPECT_EQ(_grid->GetGridCursorRow(), last);
    EXPECT_TRUE(_grid->IsVisible(last, PIN_GRID_COL_PIN, false));
}

// The page's filter text and both toggles hide A12 (its one peripheral
// function keeps it out of the page's own search), and its tab is closed:
// going to the pin shows the tab and clears what hides the row.
TEST_F(FindPin, ARowThePinPageFilterHidIsShownAgain) {
    OpenHV2200();
    _page->SearchBox()->SetValue("UART2_TX_M0");
    for (wxBitmapToggleButton* toggle : {_page->RouteToggle(), _page->CollisionToggle()}) {
        toggle->SetValue(true);
        wxCommandEvent event(wxEVT_TOGGLEBUTTON, toggle->GetId());
        event.SetEventObject(toggle);
        event.SetInt(1);
        toggle->GetEventHandler()->ProcessEvent(event);
    }
    pump(100);
    ASSERT_EQ(_page->DataSource()->filter_text(), "UART2_TX_M0");
    ASSERT_EQ(_page->DataSource()->filters().size(), 2u);
    ASSERT_EQ(_grid->GetNumberRows(), 0);
    _frame->GetMenuBar()->Check(MENU_VIEW_PIN, false);
    Command(MENU_VIEW_PIN);
    pump(100);
    ASSERT_FALSE(_frame->IsPageShown(_frame->Text(MENU_VIEW_PIN_TEXT)));

    const bool up = CtrlF(std::vector<Step>{act([](FindPinDlgEx& d) { d.FindText()->SetFocus(); })} +
                          type("gpio1b2", "gpio1b2") +
                          std::vector<Step>{act([](FindPinDlgEx& d) {
                              ASSERT_EQ(list_column(d.PinList(), 0), std::vector<std::string>{"A12"});
                              EXPECT_EQ(list_column(d.PinList(), 2), std::vector<std::string>{"gpio1b2"});
                              // A double click on the result, with the real pointer.
                              wxRect item;
                              ASSERT_TRUE(d.PinList()->GetItemRect(0, item));
                              wxUIActionSimulator input;
                              input.MouseMove(
                                  d.PinList()->ClientToScreen(item.GetPosition() + wxPoint(20, item.height / 2)));
                              wxYield();
                              input.MouseDblClick();
                          })});
    ASSERT_TRUE(up) << "Ctrl+F opened no Find Pin";
    EXPECT_TRUE(_frame->IsPageShown(_frame->Text(MENU_VIEW_PIN_TEXT)));
    EXPECT_TRUE(_frame->GetMenuBar()->IsChecked(MENU_VIEW_PIN));
    EXPECT_TRUE(PinPageCurrent());
    EXPECT_EQ(_page->SearchBox()->GetValue(), "");
    EXPECT_EQ(_page->DataSource()->filter_text(), "");
    EXPECT_TRUE(_page->DataSource()->filters().empty());
    EXPECT_FALSE(_page->RouteToggle()->GetValue());
    EXPECT_FALSE(_page->CollisionToggle()->GetValue());
    EXPECT_EQ(_grid->GetNumberRows(), static_cast<int>(_page->DataSource()->size()));
    EXPECT_EQ(SelectedPin(), "A12");
}

// A filter text alone that hides the row is cleared; a filter that shows the
// row stays as it is.
TEST_F(FindPin, OnlyWhatHidesTheRowIsCleared) {
    OpenHV2200();
    _page->SearchBox()->SetValue("^I2C");
    pump(100);
    const int filtered = _grid->GetNumberRows();
    ASSERT_GT(filtered, 0);
    const std::vector<Step> enter{act([](FindPinDlgEx&) { wxUIActionSimulator().Char(WXK_RETURN); })};
    const Step focus = act([](FindPinDlgEx& d) { d.FindText()->SetFocus(); });
    ASSERT_TRUE(CtrlF(std::vector<Step>{focus} + type("a12", "a12") + enter));
    EXPECT_EQ(_page->SearchBox()->GetValue(), "");
    EXPECT_GT(_grid->GetNumberRows(), filtered);
    EXPECT_EQ(SelectedPin(), "A12");

    _page->SearchBox()->SetValue("UART2_RX_M1");
    pump(100);
    ASSERT_EQ(_grid->GetNumberRows(), 1);  // H1, which carries SDIO_CLK_M0 too
    ASSERT_TRUE(CtrlF(std::vector<Step>{focus} + type("^h1$", "^h1$") + enter));
    EXPECT_EQ(_page->SearchBox()->GetValue(), "UART2_RX_M1");
    EXPECT_EQ(SelectedPin(), "H1");
}

// A text that is not a valid expression is said under the text, in red, and
// Enter goes nowhere; Up and Down pick among the results; Escape leaves the
// Pin page as it was.
TEST_F(FindPin, BadExpressionIsSaidInTheDialogAndEnterStays) {
    OpenHV2200();
    _grid->ClearSelection();
    const bool up = CtrlF(
        std::vector<Step>{act([](FindPinDlgEx& d) { d.FindText()->SetFocus(); })} + type("UART2_(", "UART2_(") +
        std::vector<Step>{act([](FindPinDlgEx& d) {
                              EXPECT_EQ(d.StatusLabel()->GetLabel(),
                                        "Not a valid regular expression: missing closing parenthesis (at the end)");
                              EXPECT_EQ(d.StatusLabel()->GetForegroundColour(), *wxRED);
                              EXPECT_EQ(d.PinList()->GetItemCount(), 0);
                              EXPECT_FALSE(d.FindWindow(wxID_OK)->IsEnabled());
                              save_screenshot(&d, "find_pin_bad_expression.png");
                              wxUIActionSimulator().Char(WXK_RETURN);
                          }),
                          act([](FindPinDlgEx& d) { EXPECT_TRUE(d.IsModal()) << "Enter closed it without a pin"; })} +
        type("TX|RX)", "UART2_(TX|RX)") +
        std::vector<Step>{act([](FindPinDlgEx& d) {
                              EXPECT_EQ(list_column(d.PinList(), 0), (std::vector<std::string>{"A12", "E6", "F10", "H1"}));
                              EXPECT_EQ(d.StatusLabel()->GetLabel(), "4 pins");
                              EXPECT_NE(d.StatusLabel()->GetForegroundColour(), *wxRED);
                              EXPECT_TRUE(d.FindWindow(wxID_OK)->IsEnabled());
                              wxUIActionSimulator input;
                              input.Char(WXK_DOWN);
                              input.Char(WXK_DOWN);
                              input.Char(WXK_UP);
                          }),
                          [](FindPinDlgEx& d) {
                              // Up and Down leave the focus in the text.
                              EXPECT_EQ(wxWindow::FindFocus(), d.FindText());
                              return d.PinList()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == 1;
                          },
                          act([](FindPinDlgEx&) { wxUIActionSimulator().Char(WXK_ESCAPE); })});
    ASSERT_TRUE(up);
    EXPECT_EQ(SelectedPin(), "");
}

// A pasted pattern that would backtrack for ever: the search stops at once
// and says why under the text; the Pin page's filter says it in its box.
TEST_F(FindPin, APatternOverItsBudgetIsSaidNotHung) {
    OpenHV2200();
    const wxString runaway = R"((?:(?:\w?){15}){15}(?!))";
    const bool up = CtrlF(std::vector<Step>{
        act([&](FindPinDlgEx& d) { d.FindText()->SetValue(runaway); }),
        act([](FindPinDlgEx& d) {
            EXPECT_EQ(d.StatusLabel()->GetLabel(),
                      "Search stopped: the expression needs more than a search may take (match limit exceeded)");
            EXPECT_EQ(d.StatusLabel()->GetForegroundColour(), *wxRED);
            EXPECT_EQ(d.PinList()->GetItemCount(), 0);
            EXPECT_FALSE(d.FindWindow(wxID_OK)->IsEnabled());
            wxUIActionSimulator().Char(WXK_ESCAPE);
        })});
    ASSERT_TRUE(up);

    _page->SearchBox()->SetValue(runaway);
    pump();
    EXPECT_EQ(_grid->GetNumberRows(), 0);
    EXPECT_EQ(_page->SearchBox()->GetToolTipText(),
              "Filter stopped: the expression needs more than a search may take (match limit exceeded)");
    _page->SearchBox()->SetValue("UART2");
    pump();
    EXPECT_GT(_grid->GetNumberRows(), 0);
    EXPECT_EQ(_page->SearchBox()->GetToolTipText(), "");
}

TEST_F(FindPin, ChineseTexts) {
    Json config = default_config();
    config["LANGUAGE"] = "cn";
    Open(config);
    OpenChip("HV2200");
    _page = _frame->PinPage();
    _grid = _page->Grid();
    wxMenuBar* bar = _frame->GetMenuBar();
    EXPECT_EQ(bar->GetMenuLabelText(1), wxString::FromUTF8("编辑"));
    EXPECT_EQ(bar->GetLabel(MENU_EDIT_FIND_PIN), wxString::FromUTF8("查找引脚...\tCtrl+F"));
    std::size_t all = 0;
    ASSERT_TRUE(CtrlF(std::vector<Step>{act([&](FindPinDlgEx& d) {
                          EXPECT_EQ(d.GetTitle(), wxString::FromUTF8("查找引脚"));
                          all = d.Found().size();
                          d.FindText()->SetFocus();
                      })} +
                      type("[x", "[x") +
                      std::vector<Step>{
                          act([](FindPinDlgEx& d) {
                              EXPECT_EQ(d.StatusLabel()->GetLabel(),
                                        wxString::FromUTF8(
                                            "不是有效的正则表达式:missing terminating ] for character class(在末尾)"));
                              save_screenshot(&d, "find_pin_bad_expression_cn.png");
                              wxUIActionSimulator input;
                              input.Char(WXK_BACK);
                              input.Char(WXK_BACK);
                          }),
                          [](FindPinDlgEx& d) { return d.FindText()->GetValue().empty(); },
                          act([&](FindPinDlgEx& d) {
                              EXPECT_EQ(d.StatusLabel()->GetLabel(), wxString::FromUTF8(std::to_string(all) + "个引脚"));
                              wxUIActionSimulator().Char(WXK_ESCAPE);
                          }),
                      }));
}
