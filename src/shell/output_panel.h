#pragma once
#include <string>
#include <vector>

#include <wx/colour.h>

#include "ui/form/output_panel_base.h"
#include "ui/ui_text.h"

namespace lumaro {

enum { POPMENU_LIST_CLEAR = 95, POPMENU_LIST_COPY = 96, POPMENU_LIST_COPY_ALL = 97 };

// The Output page: report lines, newest page batches on top.
class OutputPanelEx : public OutputPanel, protected LanguageChoice {
public:
    OutputPanelEx(wxWindow* parent, const std::string& language);

    void Clear();
    // Appends at the end; returns the new line's index.
    long AppendLine(const std::string& text);
    void SetLineColour(long index, const wxColour& colour);
    // Puts the lines before all others, keeping their order, and scrolls
    // to them.
    void InsertTop(const std::vector<std::string>& lines);

    std::vector<std::string> Lines() const;
    wxColour LineColour(long index) const;
    long Count() const { return m_text_out->GetItemCount(); }
    wxListCtrl* List() const { return m_text_out; }
    // Adds the line to the selection; -1 clears the selection.
    void Select(long index);
    // The first selected line, -1 for none.
    long Selected() const;

    // The pop-up menu handlers.
    void OnListRightUp(wxMouseEvent& event);
    void OnClear(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnCopyAll(wxCommandEvent& event);
    // The text that Copy puts on the clipboard: the selected lines, one a
    // line; empty without a selection.
    std::string CopyText() const;
    // Every line, one a line, as Copy All puts them on the clipboard.
    std::string AllText() const;

private:
    void SetLanguage();
    void InitializeUI();
    void FitColumn();

    wxString _text_clear;
    wxString _text_copy;
    wxString _text_copy_all;
};

}  // namespace lumaro
