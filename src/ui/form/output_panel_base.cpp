/*
 * Fills a panel with a single list that grows with it.
 */
#include "ui/form/output_panel_base.h"

#include <wx/sizer.h>

namespace lumaro {

OutputPanel::OutputPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_text_out = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_NO_HEADER | wxHSCROLL);
    // A report list needs a column before it can show items; its heading is hidden by
    // wxLC_NO_HEADER.
    m_text_out->InsertColumn(0, wxString());
    sizer->Add(m_text_out, 1, wxALL | wxEXPAND, 5);
    SetSizer(sizer);
    Layout();
}

}  // namespace lumaro
