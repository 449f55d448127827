#pragma once
#include <wx/listctrl.h>
#include <wx/panel.h>

namespace lumaro {

// One list of text lines filling the panel. A one-column report list without
// header: unlike a list box it can colour a single line on every toolkit.
class OutputPanel : public wxPanel {
public:
    explicit OutputPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxSize(345, 269), long style = wxTAB_TRAVERSAL);

protected:
    wxListCtrl* m_text_out;
};

}  // namespace lumaro
