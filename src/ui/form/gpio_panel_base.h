#pragma once
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/srchctrl.h>
#include <wx/textctrl.h>

namespace lumaro {

// The GPIO grid on the left (3 shares of the width), below a row with the
// Read All button; on the right (2 shares) the command search box above its
// multi-line result box.
class GpioPanel : public wxPanel {
public:
    explicit GpioPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxSize(862, 434), long style = wxTAB_TRAVERSAL);

protected:
    virtual void OnCellRClick(wxGridEvent& event) { event.Skip(); }
    virtual void OnSearchClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSearchRClick(wxMouseEvent& event) { event.Skip(); }
    virtual void OnReadAllClick(wxCommandEvent& event) { event.Skip(); }

    wxButton* m_btn_read_all;
    wxGrid* m_grid_gpio;
    wxSearchCtrl* m_search_command;
    wxTextCtrl* m_text_search_result;
};

}  // namespace lumaro
