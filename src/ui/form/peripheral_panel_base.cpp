/*
 * Builds a page from a check-box tree inside its own panel, plus a context menu that is created
 * once and kept for the life of the page. Tree events and menu commands both end in virtual
 * handlers of this class.
 */
#include "ui/form/peripheral_panel_base.h"

#include <wx/sizer.h>

namespace lumaro {

PeripheralPanel::PeripheralPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style) {
    auto* sizer_page = new wxBoxSizer(wxVERTICAL);

    m_panel_tree = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* sizer_tree = new wxBoxSizer(wxVERTICAL);
    m_tree_ip = new wxTreeListCtrl(m_panel_tree, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxTL_DEFAULT_STYLE | wxTL_CHECKBOX);
    sizer_tree->Add(m_tree_ip, 1, wxEXPAND | wxALL, 5);
    m_panel_tree->SetSizer(sizer_tree);
    m_panel_tree->Layout();
    // Fit shrinks the inner panel to its minimum, so it has to come before the page's Layout,
    // which stretches the panel again.
    sizer_tree->Fit(m_panel_tree);
    sizer_page->Add(m_panel_tree, 1, wxEXPAND, 0);

    SetSizer(sizer_page);
    Layout();

    m_menu_item = new wxMenu();
    m_menu_item->Append(POPMENU_ITEM_READ, "Read");
    m_menu_item->Append(POPMENU_ITEM_MODIFY, "Modify");
    m_menu_item->Append(POPMENU_ITEM_CLEAR, "Clear");

    m_tree_ip->Bind(wxEVT_TREELIST_ITEM_CHECKED, &PeripheralPanel::OnTreeItemChecked, this);
    m_tree_ip->Bind(wxEVT_TREELIST_ITEM_CONTEXT_MENU, &PeripheralPanel::OnTreeItemContextMenu, this);
    // Menu commands are caught on the page by id. They arrive when the menu is popped up on the
    // page or on a child, since command events travel up to the parent.
    Bind(wxEVT_MENU, &PeripheralPanel::OnMenuRead, this, POPMENU_ITEM_READ);
    Bind(wxEVT_MENU, &PeripheralPanel::OnMenuModify, this, POPMENU_ITEM_MODIFY);
    Bind(wxEVT_MENU, &PeripheralPanel::OnMenuClear, this, POPMENU_ITEM_CLEAR);
}

// wxWidgets deletes only menus that belong to a menu bar or a parent menu, so the page must delete
// this one itself.
PeripheralPanel::~PeripheralPanel() { delete m_menu_item; }

}  // namespace lumaro
