#pragma once
// The IO domain page: the board's regulator tree, the regulator feeding each
// IO power domain, and the IO voltage the board selects for each domain.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/chip_doc.h"
#include "model/io_domain.h"
#include "model/io_voltage.h"
#include "ui/form/regulator_panel_base.h"
#include "ui/ui_text.h"

namespace lumaro {

class Device;
class RegulatorNode;
class RegulatorTree;

// Supply grid columns.
enum {
    POWERIO_GRID_COL_DOMAIN = 0,
    POWERIO_GRID_COL_SUPPLY = 1,
    POWERIO_GRID_COL_VOLTAGE = 2,
    POWERIO_GRID_COL_COUNT = 3,
};

// Vsel grid columns.
enum {
    VSEL_GRID_COL_DOMAIN = 0,
    VSEL_GRID_COL_VSEL = 1,
    VSEL_GRID_COL_COUNT = 2,
};

class RegulatorPanelEx : public RegulatorPanel, protected LanguageChoice {
public:
    RegulatorPanelEx(wxWindow* parent, const std::string& language, const std::filesystem::path& icon_dir);

    // Stores the chip's objects; what the page shows does not change.
    void SetDataSource(const ChipValue* power_domain, const ChipValue* gpio_op_data);
    // Forgets the tree and empties the tree view (columns too) and both grids.
    void ResetForProjectClose();
    void SetDevice(Device* device);
    // A domain's voltage select was written elsewhere (the GPIO page): the
    // Vsel grid shows it and the marks are checked again.
    void DomainVselWritten(const std::string& domain, const std::string& vsel);

    // What the tests look at and drive.
    wxTreeListCtrl* TreeList() const { return m_treelist_regulator; }
    wxGrid* SupplyGrid() const { return m_grid_powerio; }
    wxGrid* VselGrid() const { return m_grid_vsel; }
    wxSearchCtrl* SearchBox() const { return m_text_regulator; }
    wxBitmapButton* PowerTreeButton() const { return m_btn_regulator_tree; }
    wxBitmapButton* VselButton() const { return m_btn_vsel; }
    bool HoldsTree() const { return _tree != nullptr; }
    // The tool tip of a grid row: why its domain's voltage is wrong, or empty.
    wxString RowTip(wxGrid* grid, int row) const;
    static wxColour MismatchColour() { return {255, 0, 0}; }

protected:
    void OnRegulatorUI(wxUpdateUIEvent& event) override;
    void OnPowerTreeClick(wxCommandEvent& event) override;
    void OnVselClick(wxCommandEvent& event) override;
    void OnSearchClick(wxCommandEvent& event) override;

private:
    void SetLanguage();
    void InitializeUI();

    // The tree view from the held tree: one column per summary column, a top
    // item "PowerTree" and one item per node below it.
    void CreateRegulatorTree();
    void EnumerateCreateItem(const RegulatorNode& node, wxTreeListItem parent);
    void CreatePowerIOGrid();
    void FitPowerIOColumns();
    void FitVselColumns();
    // A grid as wide as its columns; the tree takes the rest of the row.
    void FitGridWidth(wxGrid* grid);
    void ForgetTree();
    // Compares each domain's selected voltage with its supply once both
    // grids are filled: mismatched rows turn red with a tool tip, each
    // mismatch goes to the Output page, and the GPIO page is told which
    // GPIOs sit in a mismatched domain.
    // Lines are printed for every mismatch, or for only_domain's when given.
    void CheckVoltages(const std::string* only_domain = nullptr);
    void ColourRows(wxGrid* grid);
    // Hands the lines to the main window for the Output page.
    void PostLines(std::vector<std::string> lines);
    static void DeleteAllRows(wxGrid* grid);

    std::filesystem::path _icon_dir;
    const ChipValue* _power_domain = nullptr;
    const ChipValue* _gpio_op_data = nullptr;
    Device* _device = nullptr;

    std::shared_ptr<RegulatorTree> _tree;
    // The tree's nodes below its root, in pre-order, and the item showing each.
    std::vector<const RegulatorNode*> _nodes;
    std::vector<wxTreeListItem> _items;

    // What the two grids show, and each mismatched domain's line.
    std::vector<SupplyRow> _supplies;
    std::vector<VselRow> _selected;
    std::vector<std::pair<std::string, wxString>> _mismatches;

    // Texts chosen by SetLanguage.
    wxString _tip_tree;
    wxString _tip_vsel;
    wxString _msg_read_err;
    wxString _msg_device_support_err;
    wxString _msg_vsel_support_err;
    wxString _msg_read_vsel_done;
    wxString _msg_read_vsel_error;
    wxString _msg_voltage_mismatch;
    wxString _powerio_labels[POWERIO_GRID_COL_COUNT];
    wxString _vsel_labels[VSEL_GRID_COL_COUNT];
};

}  // namespace lumaro
