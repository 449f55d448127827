/*
 * Declares an empty 500 by 300 panel whose default style enables Tab traversal between children.
 */
#pragma once
#include <wx/panel.h>

namespace lumaro {

class PeripheralPanel : public wxPanel {
public:
    explicit PeripheralPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxSize(500, 300), long style = wxTAB_TRAVERSAL);
};

}  // namespace lumaro
