/*
 * Forwards the window arguments to wxPanel and adds no controls of its own.
 */
#include "pages/form/peripheral_panel_base.h"

namespace lumaro {

PeripheralPanel::PeripheralPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style) {}

}  // namespace lumaro
