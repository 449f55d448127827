#pragma once
// Find Pin: the user types a ball, a GPIO name or a function (a regular
// expression) and picks one of the pins that match; the caller then shows
// that pin on the Pin page.
#include <string>
#include <vector>

#include "model/pin_finder.h"
#include "ui/form/find_pin_dlg_base.h"
#include "ui/ui_text.h"

namespace lumaro {

class PinPanelDS;

class FindPinDlgEx : public FindPinDlg, protected LanguageChoice {
public:
    // Reads the pin table once; it is not kept.
    FindPinDlgEx(wxWindow* parent, const std::string& language, const PinPanelDS& pins);

    // The ball of the chosen pin once the dialog ended with OK.
    std::string ChosenPin;

    // What the tests look at.
    wxTextCtrl* FindText() const { return m_text_find; }
    wxListCtrl* PinList() const { return m_list_pins; }
    wxStaticText* StatusLabel() const { return m_label_status; }
    const std::vector<FoundPin>& Found() const { return _found; }

protected:
    void OnFindText(wxCommandEvent& event) override;
    void OnFindEnter(wxCommandEvent& event) override;
    void OnFindKeyDown(wxKeyEvent& event) override;
    void OnPinActivated(wxListEvent& event) override;
    void OnGoClick(wxCommandEvent& event) override;

private:
    void SetLanguage();
    void InitializeUI();
    // Finds the pins for the text and shows them, or says what is wrong with it.
    void Search();
    void SelectResult(long index);
    // Ends the dialog with the selected pin; with none selected it stays open.
    void AcceptSelection();

    PinFinder _finder;
    std::vector<FoundPin> _found;
    wxColour _status_colour;

    // Texts chosen by SetLanguage.
    wxString _one_pin;
    wxString _pins_found;
    wxString _no_pin;
    wxString _bad_pattern;
    wxString _at_character;
    wxString _at_end;
    wxString _over_budget;
};

}  // namespace lumaro
