#pragma once
// The IOmux page: the open chip's peripherals, their modes and signals as a
// tree with check boxes. Checking a signal routes it on the board (its mux
// value into its pin's IOMUX field), unchecking unroutes it; a board read
// checks exactly the signals the registers select. A routed signal's context
// menu reads or changes the pull and drive strength of its GPIO.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/chip_doc.h"
#include "model/mode_check.h"
#include "model/ppr_iomux.h"
#include "model/register_values.h"
#include "ui/form/peripheral_panel_base.h"
#include "ui/ui_text.h"

namespace lumaro {

class BoardWriter;
class Device;
class RoutePanelDS;

// Columns of the peripheral tree.
enum {
    IOMUX_TREE_COL_NAME = 0,
    IOMUX_TREE_COL_PULL = 1,
    IOMUX_TREE_COL_DS = 2,
    IOMUX_TREE_COL_GPIO = 3,
};

// Hook for tests: when set, it receives the context menu instead of the menu
// being shown (a shown pop-up menu holds its own event loop).
extern std::function<void(wxMenu&)> g_on_iomux_item_menu;

class PeripheralPanelEx : public PeripheralPanel, protected LanguageChoice {
public:
    PeripheralPanelEx(wxWindow* parent, const std::string& language);

    // Stores the five (all optional, all kept by reference: the open chip's
    // description members, its IOMUX index and the route table this page
    // changes) and rebuilds the tree; without a chip name and peripheral table
    // the tree stays empty.
    void SetDataSource(const std::string& chip, const ChipValue* ip, const ChipValue* gpio_op_data, const IomuxIndex* iomux,
                       RoutePanelDS* routes);
    void SetDataSource();
    void SetDevice(Device* device);
    // The program's writer: every write is read back and journalled through it.
    void SetWriter(BoardWriter* writer) { _writer = writer; }
    // Checks exactly the signals whose fields hold their mux values, with
    // their modes and peripherals, and makes them the route table.
    void UpdateUI(const RegisterValues& values);

    // Routes the signal: route table, register writes, check boxes. A write
    // that takes a pin from the kernel driver that claimed it is asked about
    // first, unless claims_asked says the caller asked already.
    void AddRoute(const std::string& ip, const std::string& signal, bool claims_asked = false);
    // Unroutes it: route table, the field cleared on the board when write is
    // on, check boxes.
    void DelRoute(const std::string& ip, const std::string& signal, bool write = true);
    // The Read and Modify commands of a signal item's context menu.
    void ItemRead(wxTreeListItem item);
    void ItemWrite(wxTreeListItem item);

    // A copy of the peripheral items with their modes and signals (texts,
    // kinds, ticks) for work off the user-interface thread.
    std::vector<TreeNode> Snapshot() const;

    // What the tests look at and drive.
    wxTreeListCtrl* Tree() const { return m_tree_ip; }
    RoutePanelDS* Routes() const { return _routes; }
    // The item's kind; nothing for the root.
    std::optional<TreeNodeType> ItemKind(wxTreeListItem item) const;
    // The visible root item (the chip), or an invalid item for an empty tree.
    wxTreeListItem ChipItem() const;
    // The child of parent whose name column is the text; invalid when none.
    wxTreeListItem FindChild(wxTreeListItem parent, const std::string& text) const;

protected:
    void OnTreeItemChecked(wxTreeListEvent& event) override;
    void OnTreeItemContextMenu(wxTreeListEvent& event) override;
    void OnMenuRead(wxCommandEvent& event) override;
    void OnMenuModify(wxCommandEvent& event) override;
    void OnMenuClear(wxCommandEvent& event) override;

private:
    void SetLanguage();
    void InitializeUI();

    void BuildTree();
    void FitColumns();
    bool DeviceReady() const;
    bool IsChecked(wxTreeListItem item) const;
    void SetChecked(wxTreeListItem item, bool checked);
    bool AnyChildChecked(wxTreeListItem item) const;
    std::string ItemText(wxTreeListItem item, unsigned col = IOMUX_TREE_COL_NAME) const;
    // The user asked to route (checked) or unroute the signal item.
    void RouteByUser(wxTreeListItem item, bool checked);

    // The items of a routed signal, as AddRoute and DelRoute find them.
    struct SignalItems {
        wxTreeListItem ip;
        wxTreeListItem mode;  // invalid unless the signal sits below a mode item
        wxTreeListItem signal;
    };
    // Nothing when the peripheral table does not list the signal under ip.
    std::optional<SignalItems> FindSignalItems(const std::string& ip, const std::string& signal,
                                               bool last_mode_decides) const;
    // The name of the setting whose value the GPIO's registers hold now;
    // nothing when none matches. Throws on any failure.
    std::optional<std::string> ReadSetting(const ChipValue& record_or_array);
    // Writes every record's value of the setting; throws on any failure.
    // A write the board did not take adds its warning; false then.
    bool WriteSetting(const ChipValue& record_or_array, const std::string& setting, const std::string& what,
                      std::vector<wxString>& warnings);
    // Sends the IOMUX writes of a signal (the field, then its companion);
    // false when the board did not take the first, with the warnings added.
    bool WriteIomux(const std::vector<RegisterWrite>& writes, const std::string& what,
                    std::vector<wxString>& warnings);
    // The writes that route the signal; empty without register data.
    std::vector<RegisterWrite> SelectWrites(const std::string& signal) const;
    // Asks before writes that take a pin from the kernel driver that claimed
    // it (the claims read from the board now); false when the answer is no,
    // and the Output page says what was not written. Throws when the board
    // cannot be read.
    bool ConfirmRemux(const std::vector<RegisterWrite>& writes, const std::string& what);

    std::string _language;
    std::string _chip;
    const ChipValue* _ip = nullptr;
    const ChipValue* _gpio_op_data = nullptr;
    const IomuxIndex* _iomux = nullptr;
    RoutePanelDS* _routes = nullptr;
    Device* _device = nullptr;
    BoardWriter* _writer = nullptr;
    // The signal item the context menu was opened on.
    wxTreeListItem _menu_item;

    // Texts chosen by SetLanguage.
    wxString _col_name;
    wxString _col_pull;
    wxString _col_ds;
    wxString _col_gpio;
    wxString _msg_change;
    wxString _msg_collision;
    wxString _err_write_iomux;
    wxString _err_write_pull;
    wxString _err_write_ds;
    wxString _msg_write_done;
    wxString _err_pull_invalid;
    wxString _err_ds_invalid;
    wxString _msg_read_done;
    wxString _err_read;
    wxString _msg_not_written;
};

}  // namespace lumaro
