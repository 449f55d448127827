/*
 * Lets the user pick one of the boards adb lists, or drop the remembered one. The constructor
 * builds the window, has Fill write a row per board and preselects a row; the buttons then change
 * _chosen and _remembered, which the caller reads after the dialog ends. Row numbers double as
 * indexes into _boards, so the list must keep the order Fill gives it.
 */
#include "shell/board_chooser_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace lumaro {

namespace {

constexpr TextPair TITLE{"Choose Board", "选择开发板"};
constexpr TextPair INTRO{"Connect uses the remembered board without asking. Choose another, or forget it:",
                         "连接时直接使用记住的开发板。请选择另一块,或忘记它:"};
constexpr TextPair COL_SERIAL{"Serial", "序列号"};
constexpr TextPair COL_STATE{"State", "状态"};
constexpr TextPair COL_MODEL{"Model", "型号"};
constexpr TextPair COL_REMEMBERED{"Remembered", "已记住"};
constexpr TextPair YES{"yes", "是"};
constexpr TextPair BUTTON_USE{"Use This Board", "使用此开发板"};
constexpr TextPair BUTTON_FORGET{"Forget", "忘记"};
constexpr TextPair BUTTON_CANCEL{"Cancel", "取消"};
constexpr TextPair NO_BOARDS{"adb lists no board.", "adb没有列出任何开发板。"};

}  // namespace

// Any language other than "cn" gives English texts. The boards are a snapshot passed in by the
// caller; the dialog does not ask adb again.
BoardChooserDlg::BoardChooserDlg(wxWindow* parent, const std::string& language, std::vector<AdbDevice::Board> boards,
                                 std::map<std::string, std::string> models, std::string remembered)
    : DialogBase(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      _lang(language == "cn" ? 1 : 0),
      _boards(std::move(boards)),
      _models(std::move(models)),
      _remembered(std::move(remembered)) {
    auto text = [this](const TextPair& pair) { return to_wx(_lang == 1 ? pair.cn : pair.eng); };
    SetTitle(text(TITLE));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, text(_boards.empty() ? NO_BOARDS : INTRO)), 0, wxALL, 10);
    _list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(560, 160), wxLC_REPORT | wxLC_SINGLE_SEL);
    for (const TextPair* column : {&COL_SERIAL, &COL_STATE, &COL_MODEL, &COL_REMEMBERED})
        _list->AppendColumn(text(*column));
    sizer->Add(_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* use = new wxButton(this, wxID_OK, text(BUTTON_USE));
    _forget = new wxButton(this, wxID_ANY, text(BUTTON_FORGET));
    buttons->Add(use, 0, wxRIGHT, 8);
    buttons->Add(_forget, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, text(BUTTON_CANCEL)));
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(sizer);

    use->Bind(wxEVT_BUTTON, &BoardChooserDlg::OnUse, this);
    _forget->Bind(wxEVT_BUTTON, &BoardChooserDlg::OnForget, this);
    // Activating a row does the same as the Use button. OnUse ignores its event, so an empty one
    // will do.
    _list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
        wxCommandEvent use_it;
        OnUse(use_it);
    });
    // Needs _list and _forget to exist, and has to run before the preselection, as it deletes and
    // recreates all rows.
    Fill();
    // The remembered board first selected, else the first ready one.
    long select = -1;
    // The remembered board wins whatever its state or place. With A ready, B offline and C
    // remembered, select goes from 0 to 2; if the remembered board is row 0, the second test never
    // replaces it.
    for (size_t i = 0; i < _boards.size(); ++i) {
        if (_boards[i].serial == _remembered) select = static_cast<long>(i);
        if (select < 0 && _boards[i].state == "device") select = static_cast<long>(i);
    }
    if (select >= 0) _list->SetItemState(select, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    use->Enable(!_boards.empty());
}

// Rewrites all rows from _boards and _remembered. Rebuilding also drops the selection, so after
// Forget a row must be selected again before Use has an effect.
void BoardChooserDlg::Fill() {
    const wxString yes = to_wx(_lang == 1 ? YES.cn : YES.eng);
    _list->DeleteAllItems();
    for (size_t i = 0; i < _boards.size(); ++i) {
        const AdbDevice::Board& b = _boards[i];
        const long row = _list->InsertItem(static_cast<long>(i), to_wx(b.serial));
        _list->SetItem(row, 1, to_wx(b.state));
        // A board without a known model gets an empty cell.
        auto model = _models.find(b.serial);
        _list->SetItem(row, 2, model == _models.end() ? wxString() : to_wx(model->second));
        _list->SetItem(row, 3, b.serial == _remembered ? yes : wxString());
    }
    for (int c = 0; c < _list->GetColumnCount(); ++c) _list->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
    _forget->Enable(!_remembered.empty());
}

bool BoardChooserDlg::UseSelected() {
    const long row = _list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // Covers both no selection, where GetNextItem returns -1, and a row beyond _boards.
    if (row < 0 || row >= static_cast<long>(_boards.size())) return false;
    _chosen = _boards[static_cast<size_t>(row)].serial;
    _remembered = _chosen;
    return true;
}

void BoardChooserDlg::OnUse(wxCommandEvent&) {
    // Without a selection the dialog simply stays open.
    if (UseSelected()) EndModal(wxID_OK);
}

void BoardChooserDlg::OnForget(wxCommandEvent&) {
    // _chosen is left alone and the dialog stays open; Fill then clears the mark and disables the
    // Forget button.
    _remembered.clear();
    Fill();
}

}  // namespace lumaro
