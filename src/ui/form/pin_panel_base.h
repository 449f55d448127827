#pragma once
// Layout of the Pin page: creates and arranges its controls, nothing more.
// The behaviour lives in PinPanelEx, which overrides the handlers below.
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/srchctrl.h>
#include <wx/statline.h>
#include <wx/tglbtn.h>

namespace lumaro {

class PinPanel : public wxPanel {
public:
    explicit PinPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxSize(500, 300), long style = wxTAB_TRAVERSAL);

protected:
    // The tool row: the two filter toggles, a separator and the search box.
    wxBitmapToggleButton* m_toggle_route;
    wxBitmapToggleButton* m_toggle_collision;
    wxStaticLine* m_staticline_tool;
    wxSearchCtrl* m_search_pin;
    // The grid of pins, in its own panel: 16 columns to start with.
    wxPanel* m_panel_grid;
    wxGrid* m_grid_pin;

    virtual void OnRouteToggle(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCollisionToggle(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSearchText(wxCommandEvent& event) { event.Skip(); }
    virtual void OnGridLabelLeftClick(wxGridEvent& event) { event.Skip(); }
    virtual void OnGridCellRightClick(wxGridEvent& event) { event.Skip(); }
    virtual void OnGridCellLeftDClick(wxGridEvent& event) { event.Skip(); }
};

}  // namespace lumaro
