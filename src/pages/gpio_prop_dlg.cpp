/*
 * Fills a dialog of six drop-downs from plain name lists and turns the picks back into names. The
 * constructor sets the labels, appends each list and preselects the entry that matches the initial
 * text; Apply copies the selections into the public result strings before it ends the dialog.
 * Lists, drop-downs and results are tied together only by the GpioProperty index, so their orders
 * must agree.
 */
#include "pages/gpio_prop_dlg.h"

namespace lumaro {

namespace {
constexpr TextPair STR_TITLE{"{} Property", "{}属性"};
constexpr TextPair STR_DDR{"I/O:", "输入输出:"};
constexpr TextPair STR_PULL{"Pull:", "上下拉:"};
constexpr TextPair STR_DRIVE{"Drive Strength:", "驱动强度:"};
constexpr TextPair STR_SMT{"Schmitt:", "施密特:"};
constexpr TextPair STR_DR{"Out Signal:", "输出电平:"};
constexpr TextPair STR_VSEL{"Vsel:", "IO电压:"};
constexpr TextPair STR_APPLY_BTN{"Apply", "设置"};
constexpr TextPair STR_VSEL_REACH{"Vsel sets {}.", "IO电压设置作用于{}。"};
}  // namespace

GpioPropDlgEx::GpioPropDlgEx(wxWindow* parent, const std::string& language, const std::string& gpio,
                             const GpioPropertyLists& lists, const GpioProperties& initial, const std::string& vsel_reach)
    : GpioPropDlg(parent), LanguageChoice(language), _gpio(gpio), _lists(lists) {
    SetLanguage();
    if (!vsel_reach.empty() && !lists[GPIO_PROP_VSEL].empty()) {
        m_static_vsel_note->SetLabel(fill_in(T(STR_VSEL_REACH), to_wx(vsel_reach)));
        m_static_vsel_note->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    }
    // The label itself decides, and Fit comes after it so that the dialog is sized with or without
    // the note.
    m_static_vsel_note->Show(!m_static_vsel_note->GetLabel().empty());
    Fit();
    InitializeUI(lists, initial);
}

void GpioPropDlgEx::SetLanguage() {
    SetTitle(fill_in(T(STR_TITLE), to_wx(_gpio)));
    m_static_dir->SetLabel(T(STR_DDR));
    m_static_pull->SetLabel(T(STR_PULL));
    m_static_drive->SetLabel(T(STR_DRIVE));
    m_static_schmitt->SetLabel(T(STR_SMT));
    m_static_dr->SetLabel(T(STR_DR));
    m_static_vsel->SetLabel(T(STR_VSEL));
    m_button_apply->SetLabel(T(STR_APPLY_BTN));
}

// The loops over GPIO_PROP_COUNT use the result unchecked, so an index below that count must have
// a case here.
wxChoice* GpioPropDlgEx::Choice(GpioProperty property) const {
    switch (property) {
    case GPIO_PROP_PULL: return m_choice_pull;
    case GPIO_PROP_DS: return m_choice_drive;
    case GPIO_PROP_SMT: return m_choice_schmitt;
    case GPIO_PROP_DDR: return m_choice_dir;
    case GPIO_PROP_DR: return m_choice_dr;
    case GPIO_PROP_VSEL: return m_choice_vsel;
    default: return nullptr;
    }
}

void GpioPropDlgEx::InitializeUI(const GpioPropertyLists& lists, const GpioProperties& initial) {
    for (int p = 0; p < GPIO_PROP_COUNT; ++p) {
        wxChoice* choice = Choice(static_cast<GpioProperty>(p));
        int selection = wxNOT_FOUND;
        wxString wanted = to_wx(initial[p]);
        // The first match wins: with the names "none" and "up" and the initial text "UP", "up" is
        // selected. An empty initial text selects nothing.
        for (const std::string& name : lists[p]) {
            int index = choice->Append(to_wx(name));
            // The row may show a name in another letter case than the list.
            if (selection == wxNOT_FOUND && !wanted.empty() && wanted.IsSameAs(to_wx(name), false))
                selection = index;
        }
        choice->SetSelection(selection);
    }
    Layout();
}

GpioProperties GpioPropDlgEx::Properties() const {
    return {PropertyPull, PropertyDS, PropertySMT, PropertyDDR, PropertyDR, PropertyVSel};
}

void GpioPropDlgEx::TakeResults() {
    // Indexed by GpioProperty, in the same order as Properties() returns them.
    std::string* results[GPIO_PROP_COUNT] = {&PropertyPull, &PropertyDS, &PropertySMT,
                                             &PropertyDDR,  &PropertyDR, &PropertyVSel};
    for (int p = 0; p < GPIO_PROP_COUNT; ++p) {
        wxChoice* choice = Choice(static_cast<GpioProperty>(p));
        int selection = choice->GetSelection();
        // Without a selection the result string keeps what it held, which is empty in a new
        // dialog.
        if (selection != wxNOT_FOUND && static_cast<size_t>(selection) < _lists[p].size())
            *results[p] = _lists[p][static_cast<size_t>(selection)];
    }
}

void GpioPropDlgEx::OnApplyClick(wxCommandEvent&) {
    TakeResults();
    EndModal(wxID_OK);
}

}  // namespace lumaro
