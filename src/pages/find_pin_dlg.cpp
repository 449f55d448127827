/*
 * Runs the pin search dialog: the typed text goes to the finder, and the result is kept in _found
 * and shown row by row in the list. Search rebuilds both together, so a row's index is also its
 * index in _found, and AcceptSelection relies on that to turn the selected row into ChosenPin. A
 * bad or too costly pattern empties both and puts the reason in the status label. The keyboard,
 * the list and the button all end in the same SelectResult and AcceptSelection.
 */
#include "pages/find_pin_dlg.h"

#include <algorithm>

#include <wx/wupdlock.h>

#include "model/ppr.h"

namespace lumaro {

namespace {

constexpr TextPair STR_TITLE{"Find Pin", "查找引脚"};
constexpr TextPair STR_FIND{"Pin, GPIO or function:", "引脚、GPIO或功能:"};
constexpr TextPair STR_COL_PIN{"Pin", "引脚"};
constexpr TextPair STR_COL_GPIO{"IO Number", "IO编号"};
constexpr TextPair STR_COL_MATCHED{"Matched", "匹配项"};
constexpr TextPair STR_COL_FUNCTIONS{"Functions", "功能"};
constexpr TextPair STR_GO_BTN{"Go to Pin", "转到引脚"};
constexpr TextPair STR_CANCEL_BTN{"Cancel", "取消"};
constexpr TextPair STR_ONE_PIN{"1 pin", "1个引脚"};
constexpr TextPair STR_PINS_FOUND{"{} pins", "{}个引脚"};
constexpr TextPair STR_NO_PIN{"No pin matches", "没有匹配的引脚"};
constexpr TextPair ERR_BAD_PATTERN{"Not a valid regular expression: {}", "不是有效的正则表达式:{}"};
constexpr TextPair STR_AT_CHARACTER{" (at character {})", "(第{}个字符处)"};
constexpr TextPair STR_AT_END{" (at the end)", "(在末尾)"};
constexpr TextPair ERR_PATTERN_BUDGET{"Search stopped: {}", "搜索已停止:{}"};

// Column indexes for SetItem; they must follow the order of the AppendColumn calls in
// InitializeUI.
enum { COL_PIN, COL_GPIO, COL_MATCHED, COL_FUNCTIONS };

// The separator is added only once out holds text, so the result does not begin with one: "a" and
// "b" with ", " give "a, b".
wxString joined(const std::vector<std::string>& texts, const char* separator) {
    wxString out;
    for (const std::string& t : texts) {
        if (!out.empty()) out += separator;
        out += to_wx(t);
    }
    return out;
}

wxString functions_text(const std::vector<MuxFunction>& functions) {
    std::vector<std::string> texts;
    for (const MuxFunction& f : functions) texts.push_back(mux_function_text(f));
    return joined(texts, "  ");
}

}  // namespace

// SetLanguage goes first because InitializeUI runs a search, which already needs the status texts
// stored there.
FindPinDlgEx::FindPinDlgEx(wxWindow* parent, const std::string& language, const PinPanelDS& pins)
    : FindPinDlg(parent), LanguageChoice(language), _finder(pins) {
    SetLanguage();
    InitializeUI();
}

void FindPinDlgEx::SetLanguage() {
    SetTitle(T(STR_TITLE));
    m_label_find->SetLabel(T(STR_FIND));
    m_button_go->SetLabel(T(STR_GO_BTN));
    m_button_cancel->SetLabel(T(STR_CANCEL_BTN));
    _one_pin = T(STR_ONE_PIN);
    _pins_found = T(STR_PINS_FOUND);
    _no_pin = T(STR_NO_PIN);
    _bad_pattern = T(ERR_BAD_PATTERN);
    _at_character = T(STR_AT_CHARACTER);
    _at_end = T(STR_AT_END);
    _over_budget = T(ERR_PATTERN_BUDGET);
}

void FindPinDlgEx::InitializeUI() {
    m_list_pins->AppendColumn(T(STR_COL_PIN), wxLIST_FORMAT_LEFT, 70);
    m_list_pins->AppendColumn(T(STR_COL_GPIO), wxLIST_FORMAT_LEFT, 90);
    m_list_pins->AppendColumn(T(STR_COL_MATCHED), wxLIST_FORMAT_LEFT, 170);
    m_list_pins->AppendColumn(T(STR_COL_FUNCTIONS), wxLIST_FORMAT_LEFT, 440);
    // Saved before the first search, since a failed one turns the label red and the next good one
    // has to restore this colour.
    _status_colour = m_label_status->GetForegroundColour();
    m_button_go->SetDefault();
    // Fills the list and status from whatever the text field holds at the start, so the dialog
    // opens in a consistent state.
    Search();
    Layout();
    CentreOnParent();
}

void FindPinDlgEx::Search() {
    // Holds back repainting until the function returns, by the early return as well, so the list
    // does not flicker while it is emptied and refilled.
    wxWindowUpdateLocker batch(m_list_pins);
    m_list_pins->DeleteAllItems();
    try {
        _found = _finder.find(from_wx(m_text_find->GetValue()));
    } catch (const PinPatternError& e) {
        // Said beside the text, not in a message box: the user is still typing.
        _found.clear();
        // Used only for an invalid pattern; one over its budget has no position to report.
        // Character 5 gives " (at character 5)".
        const wxString where = e.character() ? fill_in(_at_character, wxString::Format("%zu", *e.character())) : _at_end;
        m_label_status->SetForegroundColour(*wxRED);
        m_label_status->SetLabel(e.over_budget() ? fill_in(_over_budget, to_wx(e.reason()))
                                                 : fill_in(_bad_pattern, to_wx(e.reason()) + where));
        m_button_go->Enable(false);
        return;
    }
    m_label_status->SetForegroundColour(_status_colour);
    // One result has its own text, as the counted one would read "1 pins".
    m_label_status->SetLabel(_found.empty()       ? _no_pin
                             : _found.size() == 1 ? _one_pin
                                                  : fill_in(_pins_found, wxString::Format("%zu", _found.size())));
    for (std::size_t i = 0; i < _found.size(); ++i) {
        const FoundPin& p = _found[i];
        // Inserted at i to keep rows and _found in step; the returned index is the row whose other
        // columns are set.
        const long item = m_list_pins->InsertItem(static_cast<long>(i), to_wx(p.pin));
        m_list_pins->SetItem(item, COL_GPIO, to_wx(p.gpio));
        m_list_pins->SetItem(item, COL_MATCHED, joined(p.matched, ", "));
        m_list_pins->SetItem(item, COL_FUNCTIONS, functions_text(p.functions));
    }
    m_button_go->Enable(!_found.empty());
    // Preselects the first result, so that Enter in the text field accepts it without a trip to
    // the list.
    if (!_found.empty()) SelectResult(0);
}

void FindPinDlgEx::SelectResult(long index) {
    m_list_pins->SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                              wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list_pins->EnsureVisible(index);
}

void FindPinDlgEx::AcceptSelection() {
    // Gives -1 when no row is selected. That, or an index beyond _found, rings the bell and leaves
    // the dialog open.
    const long selected = m_list_pins->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (selected < 0 || static_cast<std::size_t>(selected) >= _found.size()) {
        wxBell();
        return;
    }
    // Set before the modal loop ends, so the caller finds it filled in when ShowModal returns
    // wxID_OK.
    ChosenPin = _found[static_cast<std::size_t>(selected)].pin;
    EndModal(wxID_OK);
}

void FindPinDlgEx::OnFindText(wxCommandEvent&) { Search(); }

void FindPinDlgEx::OnFindEnter(wxCommandEvent&) { AcceptSelection(); }

// Up and Down move through the results while the text keeps the focus.
void FindPinDlgEx::OnFindKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Other keys, and the arrows when there is nothing to move through, are passed on with Skip;
    // without it the text field would not get them.
    if ((key != WXK_DOWN && key != WXK_UP) || _found.empty()) {
        event.Skip();
        return;
    }
    const long last = static_cast<long>(_found.size()) - 1;
    const long selected = m_list_pins->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    long next = key == WXK_DOWN ? selected + 1 : selected - 1;
    // Stops at both ends instead of wrapping. With three results, Down on row 2 gives 3 and is
    // held at 2; with no selection (-1), Down gives 0 and Up gives -2, held at 0.
    next = std::clamp(next, 0L, last);
    SelectResult(next);
}

void FindPinDlgEx::OnPinActivated(wxListEvent& event) {
    // AcceptSelection reads the list's selection, not the event, so the activated row is selected
    // first.
    SelectResult(event.GetIndex());
    AcceptSelection();
}

void FindPinDlgEx::OnGoClick(wxCommandEvent&) { AcceptSelection(); }

}  // namespace lumaro
