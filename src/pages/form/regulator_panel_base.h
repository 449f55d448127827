/*
 * Declares a plain wxPanel with default arguments, so a caller need only supply the parent.
 */
#pragma once
#include <wx/panel.h>

namespace lumaro {

class RegulatorPanel : public wxPanel {
public:
    explicit RegulatorPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxSize(500, 300), long style = wxTAB_TRAVERSAL);
};

}  // namespace lumaro
