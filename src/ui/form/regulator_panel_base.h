#pragma once
// Layout of the IO domain page: creates and arranges its controls, nothing
// more. The behaviour lives in RegulatorPanelEx, which overrides the handlers
// below.
#include <wx/bmpbuttn.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/srchctrl.h>
#include <wx/statline.h>
#include <wx/treelist.h>

namespace lumaro {

class RegulatorPanel : public wxPanel {
public:
    explicit RegulatorPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                            const wxSize& size = wxSize(500, 300), long style = wxTAB_TRAVERSAL);

protected:
    // The tool row: the power-tree and Vsel buttons, a separator, the search box.
    wxBitmapButton* m_btn_regulator_tree;
    wxBitmapButton* m_btn_vsel;
    wxStaticLine* m_staticline_tool;
    wxSearchCtrl* m_text_regulator;
    // The work area: the regulator tree in its panel, the supply grid (3
    // columns) and the Vsel grid (2 columns), all empty to start with.
    wxPanel* m_panel_regulator_tree;
    wxTreeListCtrl* m_treelist_regulator;
    wxGrid* m_grid_powerio;
    wxGrid* m_grid_vsel;

    virtual void OnRegulatorUI(wxUpdateUIEvent& event) { event.Skip(); }
    virtual void OnPowerTreeClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnVselClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSearchClick(wxCommandEvent& event) { event.Skip(); }
};

}  // namespace lumaro
