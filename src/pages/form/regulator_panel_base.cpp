/*
 * Passes its arguments straight to wxPanel and creates no child controls.
 */
#include "pages/form/regulator_panel_base.h"

namespace lumaro {

RegulatorPanel::RegulatorPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style) {}

}  // namespace lumaro
