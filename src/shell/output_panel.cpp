/*
 * Shows report text in a one-column list and offers a right-click menu to clear or copy it. Text
 * comes in at the end through AppendLine or in batches at the top through InsertTop, and both pass
 * it through shown_text first. What is read back or copied is therefore the text as displayed,
 * taken from the list itself, which is the sole store of the lines. Row indexes shift whenever a
 * batch goes in on top.
 */
#include "shell/output_panel.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include "model/ascii.h"

namespace lumaro {

namespace {
constexpr TextPair POPMENU_CLEAR_TEXT{"Clear", "清空"};
constexpr TextPair POPMENU_COPY_TEXT{"Copy", "复制"};
constexpr TextPair POPMENU_COPY_ALL_TEXT{"Copy All", "全部复制"};

void put_on_clipboard(const std::string& text) {
    wxClipboard* clipboard = wxTheClipboard;
    // Opening fails when the clipboard can't be had, for example while another program holds it;
    // the copy is then dropped without a message.
    if (!clipboard->Open()) return;
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    clipboard->SetData(new wxTextDataObject(to_wx(text)));
    clipboard->Close();
}
}  // namespace

OutputPanelEx::OutputPanelEx(wxWindow* parent, const std::string& language)
    : OutputPanel(parent), LanguageChoice(language) {
    SetLanguage();
    InitializeUI();
}

void OutputPanelEx::SetLanguage() {
    _text_clear = T(POPMENU_CLEAR_TEXT);
    _text_copy = T(POPMENU_COPY_TEXT);
    _text_copy_all = T(POPMENU_COPY_ALL_TEXT);
}

void OutputPanelEx::InitializeUI() {
    m_text_out->Bind(wxEVT_RIGHT_UP, &OutputPanelEx::OnListRightUp, this);
    // GTK hands the release of a right click on a row to the list's own
    // handling; the context-menu request arrives reliably.
    m_text_out->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
        wxMouseEvent e(wxEVT_RIGHT_UP);
        // OnListRightUp expects a position relative to the list, so the pointer's screen position
        // is converted first.
        e.SetPosition(m_text_out->ScreenToClient(wxGetMousePosition()));
        OnListRightUp(e);
    });
    Bind(wxEVT_MENU, &OutputPanelEx::OnClear, this, POPMENU_LIST_CLEAR);
    Bind(wxEVT_MENU, &OutputPanelEx::OnCopy, this, POPMENU_LIST_COPY);
    Bind(wxEVT_MENU, &OutputPanelEx::OnCopyAll, this, POPMENU_LIST_COPY_ALL);
}

void OutputPanelEx::FitColumn() {
    // A column as wide as the longest line gives the horizontal scroll bar.
    m_text_out->SetColumnWidth(0, m_text_out->GetItemCount() ? wxLIST_AUTOSIZE : 100);
}

void OutputPanelEx::Clear() {
    m_text_out->DeleteAllItems();
    FitColumn();
}

long OutputPanelEx::AppendLine(const std::string& text) {
    long index = m_text_out->InsertItem(m_text_out->GetItemCount(), to_wx(shown_text(text)));
    FitColumn();
    return index;
}

void OutputPanelEx::SetLineColour(long index, const wxColour& colour) {
    // An index outside the list is ignored, so a stale one does no harm here.
    if (index >= 0 && index < m_text_out->GetItemCount()) m_text_out->SetItemBackgroundColour(index, colour);
}

void OutputPanelEx::InsertTop(const std::vector<std::string>& lines) {
    m_text_out->Freeze();
    long at = 0;
    // Fitting measures every line of the list; a page that posts its lines
    // batch by batch (Read All) would measure the list again for each. Only
    // a new line that may not fit calls for it.
    constexpr int kMargin = 16;
    const int width = m_text_out->GetColumnWidth(0);
    // An empty list counts as not fitting, so its first batch leads to FitColumn.
    bool fits = m_text_out->GetItemCount() > 0;
    for (const auto& line : lines) {
        const wxString text = to_wx(shown_text(line));
        // In a column 200 pixels wide, a text of 184 still fits (184 + 16 = 200) and one of 185
        // does not. Once a line fails, the short circuit skips measuring the rest, since the
        // column will be refitted anyway.
        fits = fits && m_text_out->GetTextExtent(text).x + kMargin <= width;
        // The rising index keeps the batch in order: A and B put before X give A, B, X.
        m_text_out->InsertItem(at++, text);
    }
    if (!fits) FitColumn();
    m_text_out->Thaw();
    // The newest lines are on top: show them, wherever the view was.
    if (m_text_out->GetItemCount() > 0) m_text_out->EnsureVisible(0);
}

std::vector<std::string> OutputPanelEx::Lines() const {
    std::vector<std::string> out;
    for (long i = 0; i < m_text_out->GetItemCount(); ++i) out.push_back(from_wx(m_text_out->GetItemText(i)));
    return out;
}

wxColour OutputPanelEx::LineColour(long index) const { return m_text_out->GetItemBackgroundColour(index); }

void OutputPanelEx::Select(long index) {
    if (index < 0) {
        // Selected() returns the first selected row, so clearing that row moves the search on
        // until it returns -1.
        for (long sel; (sel = Selected()) >= 0;) m_text_out->SetItemState(sel, 0, wxLIST_STATE_SELECTED);
        return;
    }
    m_text_out->SetItemState(index, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

long OutputPanelEx::Selected() const { return m_text_out->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

void OutputPanelEx::OnListRightUp(wxMouseEvent& event) {
    if (m_text_out->GetItemCount() == 0) return;
    wxMenu menu;
    menu.Append(POPMENU_LIST_CLEAR, _text_clear);
    menu.Append(POPMENU_LIST_COPY, _text_copy);
    menu.Append(POPMENU_LIST_COPY_ALL, _text_copy_all);
    // The position is relative to the list but PopupMenu wants it relative to this panel, hence
    // the trip through screen coordinates. The menu can live on the stack because the call returns
    // after it is dismissed.
    PopupMenu(&menu, ScreenToClient(m_text_out->ClientToScreen(event.GetPosition())));
}

void OutputPanelEx::OnClear(wxCommandEvent&) { Clear(); }

std::string OutputPanelEx::CopyText() const {
    std::string text;
    // GetNextItem searches after the index it is given, so the walk goes down the selected rows in
    // list order. With "a" and "c" selected the result is "a\nc\n"; the last line ends in a
    // newline too.
    for (long i = Selected(); i >= 0; i = m_text_out->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        text += from_wx(m_text_out->GetItemText(i)) + "\n";
    return text;
}

std::string OutputPanelEx::AllText() const {
    std::string text;
    for (long i = 0; i < m_text_out->GetItemCount(); ++i) text += from_wx(m_text_out->GetItemText(i)) + "\n";
    return text;
}

void OutputPanelEx::OnCopy(wxCommandEvent&) {
    // Without a selection the clipboard keeps what it had.
    if (Selected() >= 0) put_on_clipboard(CopyText());
}

void OutputPanelEx::OnCopyAll(wxCommandEvent&) {
    if (Count() > 0) put_on_clipboard(AllText());
}

}  // namespace lumaro
