#pragma once
// Layout of the IOmux page: the peripheral tree filling the page, and its
// context menu. Creates and arranges controls, nothing more; the behaviour
// lives in PeripheralPanelEx, which overrides the handlers below.
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/treelist.h>

namespace lumaro {

// Ids of the tree's context menu entries.
enum { POPMENU_ITEM_READ = 80, POPMENU_ITEM_MODIFY = 81, POPMENU_ITEM_CLEAR = 82 };

class PeripheralPanel : public wxPanel {
public:
    explicit PeripheralPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                             const wxSize& size = wxSize(500, 300), long style = wxTAB_TRAVERSAL);
    ~PeripheralPanel() override;

protected:
    // The tree in its own panel with a 5-pixel border; check boxes on every item.
    wxPanel* m_panel_tree;
    wxTreeListCtrl* m_tree_ip;
    // Read, Modify and Clear, in this order; not attached to any window.
    wxMenu* m_menu_item;

    virtual void OnTreeItemChecked(wxTreeListEvent& event) { event.Skip(); }
    virtual void OnTreeItemContextMenu(wxTreeListEvent& event) { event.Skip(); }
    virtual void OnMenuRead(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuModify(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuClear(wxCommandEvent& event) { event.Skip(); }
};

}  // namespace lumaro
