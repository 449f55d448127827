/*
 * Shows a board's regulator tree beside two grids, the supply feeding each IO domain and the
 * voltage select read for it, and flags domains where the two disagree. Fetching the tree fills
 * the tree view and _supplies; reading the select words fills _selected. Either path ends in
 * CheckVoltages, which compares the two lists whichever was filled last. Its result, _mismatches,
 * decides row colours and tool tips, while the printed lines and the affected GPIOs are posted out
 * of the page. The search relies on _nodes and _items holding the same node at the same index.
 */
#include "pages/regulator_panel.h"

#include <optional>

#include <wx/settings.h>

#include "device/batched_reads.h"
#include "device/device.h"
#include "model/ascii.h"
#include "model/io_domain.h"
#include "model/log.h"
#include "ui/button_icon.h"
#include "ui/column_fit.h"
#include "ui/user_event.h"

namespace lumaro {

namespace {

constexpr TextPair STR_TOOLTIP_REGULATOR_TREE{"Get Power Tree", "获取电源树"};
constexpr TextPair STR_TOOLTIP_VSEL{"Read IO Vsel", "读取Vsel"};
constexpr TextPair MSG_READ_ERR{"Failed to get power tree", "获取电源树失败"};
constexpr TextPair MSG_DEVICE_SUPPORT_ERR{"OpenOCD did not support to get regulator summary",
                                          "OpenOCD不支持获取电源树功能"};
constexpr TextPair MSG_VSEL_SUPPORT_ERR{"Current chip  do vsel automatically", "当前芯片自动进行vsel"};
constexpr TextPair MSG_READ_VSEL_DONE{"Read Vsel ok", "获取电源Vsel成功"};
constexpr TextPair MSG_READ_VSEL_ERROR{"Read Vsel failed", "获取电源Vsel失败"};
// Four placeholders in the order domain, supply, measured voltage, selected voltage. Both
// languages must keep that order, since the placeholders carry no names.
constexpr TextPair MSG_VOLTAGE_MISMATCH{"{}: supply {} is {} but the domain is set to {}",
                                        "{}:电源 {} 为 {},但电源域设置为 {}"};
constexpr TextPair MSG_DOMAINS_UNNAMED{
    "IO voltages not checked: the kernel names its IO-domain consumers without their domain ({}), so no supply can be "
    "matched to a domain",
    "未检查IO电压:内核给出的IO域用电设备名称中没有电源域({}),无法把电源对应到电源域"};
constexpr TextPair MSG_UNREAD_ROW{"A row of the regulator summary could not be read, so the tree may be wrong: {}",
                                  "稳压器摘要中有一行无法解析,树可能不准确:{}"};
constexpr TextPair MSG_NO_DOMAINS{"IO voltages not checked: the regulator summary lists no IO-domain consumer",
                                  "未检查IO电压:稳压器摘要中没有IO域用电设备"};
// Indexed by the grid column enums, so the order of the pairs here has to follow the enum values.
constexpr TextPair STR_COLLABEL_LIST[POWERIO_GRID_COL_COUNT] = {
    {"Domain", "电源域"}, {"Supply", "Supply"}, {"Voltage", "电压值"}};
constexpr TextPair STR_VSEL_COLLABEL_LIST[VSEL_GRID_COL_COUNT] = {{"Domain", "电源域"}, {"Vsel", "Vsel"}};

constexpr const char* kTopItemText = "PowerTree";
constexpr int kPowerioColumnWidths[POWERIO_GRID_COL_COUNT] = {80, 150, 80};
constexpr int kVselColumnWidth = 80;
constexpr int kTreeColumnWidth = 80;
constexpr int kTreeFirstColumnWidth = 300;

}  // namespace

RegulatorPanelEx::RegulatorPanelEx(wxWindow* parent, const std::string& language,
                                   const std::filesystem::path& icon_dir)
    : RegulatorPanel(parent), LanguageChoice(language), _icon_dir(icon_dir) {
    // The texts come first: InitializeUI copies the tool tips and column labels that SetLanguage
    // stores.
    SetLanguage();
    InitializeUI();
}

void RegulatorPanelEx::SetLanguage() {
    _tip_tree = T(STR_TOOLTIP_REGULATOR_TREE);
    _tip_vsel = T(STR_TOOLTIP_VSEL);
    _msg_read_err = T(MSG_READ_ERR);
    _msg_device_support_err = T(MSG_DEVICE_SUPPORT_ERR);
    _msg_vsel_support_err = T(MSG_VSEL_SUPPORT_ERR);
    _msg_read_vsel_done = T(MSG_READ_VSEL_DONE);
    _msg_read_vsel_error = T(MSG_READ_VSEL_ERROR);
    _msg_voltage_mismatch = T(MSG_VOLTAGE_MISMATCH);
    for (int c = 0; c < POWERIO_GRID_COL_COUNT; ++c) _powerio_labels[c] = T(STR_COLLABEL_LIST[c]);
    for (int c = 0; c < VSEL_GRID_COL_COUNT; ++c) _vsel_labels[c] = T(STR_VSEL_COLLABEL_LIST[c]);
}

void RegulatorPanelEx::InitializeUI() {
    auto set_icon = [this](wxBitmapButton* button, const char* file, const wxString& tip) {
        set_button_icon(button, _icon_dir / file, tip);
        // No device is set while the constructor runs, so the button starts disabled, which is
        // also what OnRegulatorUI answers without a connected device.
        button->Enable(false);
    };
    set_icon(m_btn_regulator_tree, "regulator_tree.png", _tip_tree);
    set_icon(m_btn_vsel, "vsel.png", _tip_vsel);

    for (int c = 0; c < POWERIO_GRID_COL_COUNT; ++c) {
        m_grid_powerio->SetColLabelValue(c, _powerio_labels[c]);
        m_grid_powerio->SetColSize(c, kPowerioColumnWidths[c]);
    }
    for (int c = 0; c < VSEL_GRID_COL_COUNT; ++c) {
        m_grid_vsel->SetColLabelValue(c, _vsel_labels[c]);
        m_grid_vsel->SetColSize(c, kVselColumnWidth);
    }
    FitPowerIOColumns();
    FitVselColumns();
    // The tip is looked up when it is asked for, not stored with the cell, so a later change of
    // _mismatches needs no update here.
    for (wxGrid* grid : {m_grid_powerio, m_grid_vsel})
        show_cut_cells_as_tooltips(grid, [this, grid](int row) { return RowTip(grid, row); });
    Layout();
}

void RegulatorPanelEx::SetDataSource(const ChipValue* power_domain, const ChipValue* gpio_op_data) {
    // Only the pointers are kept. The objects must stay alive until this is called again with
    // others or with null, because OnVselClick and CheckVoltages read through them much later.
    _power_domain = power_domain;
    _gpio_op_data = gpio_op_data;
}

void RegulatorPanelEx::ResetForProjectClose() {
    // Goes first so that no node pointer outlives the tree while the views are emptied.
    ForgetTree();
    m_treelist_regulator->DeleteAllItems();
    m_treelist_regulator->ClearColumns();
    m_treelist_regulator->Refresh();
    DeleteAllRows(m_grid_powerio);
    DeleteAllRows(m_grid_vsel);
    _supplies.clear();
    _selected.clear();
    _mismatches.clear();
}

void RegulatorPanelEx::SetDevice(Device* device) { _device = device; }

void RegulatorPanelEx::OnRegulatorUI(wxUpdateUIEvent& event) { event.Enable(_device && _device->HasConnected()); }

// The three members are dropped together: _nodes points into _tree, and _items is only meaningful
// beside _nodes. The tree view itself is left as it is; ResetForProjectClose empties it
// separately.
void RegulatorPanelEx::ForgetTree() {
    _tree.reset();
    _nodes.clear();
    _items.clear();
}

void RegulatorPanelEx::DeleteAllRows(wxGrid* grid) {
    // An empty grid is left alone, so DeleteRows is not called with a count of zero.
    if (int rows = grid->GetNumberRows(); rows > 0) grid->DeleteRows(0, rows);
}

// Fetches the tree and rebuilds everything derived from it. An exception and a null result both
// end as a failed read; the difference is that only the exception supplies a reason to show below
// the message.
void RegulatorPanelEx::OnPowerTreeClick(wxCommandEvent&) {
    if (!_device) return;
    if (_device->GetType() == DEVICE_OPENOCD) {
        show_error(this, _msg_device_support_err);
        return;
    }
    std::shared_ptr<RegulatorTree> tree;
    std::string why;
    try {
        tree = _device->GetPowerTree();
    } catch (const std::exception& e) {
        // The board's own words (a permission error, a link that dropped)
        // go below the message.
        LOG_DEBUG("{}", e.what());
        why = e.what();
    }
    if (!tree) {
        // The view keeps the old tree on screen, but the search no longer
        // offers it.
        ForgetTree();
        show_error(this, _msg_read_err, why);
        return;
    }
    // If this drops the last owner of the previous tree, the entries of _nodes dangle until
    // CreateRegulatorTree clears them, so nothing may search or read _nodes between these two
    // calls.
    _tree = std::move(tree);
    CreateRegulatorTree();
    CreatePowerIOGrid();
    // Needs the _supplies that CreatePowerIOGrid has just stored. The selects from an earlier Vsel
    // read are still in _selected, so a new tree is compared with them at once.
    CheckVoltages();
    if (!_tree->unread_rows.empty()) {
        std::vector<std::string> lines;
        for (const std::string& row : _tree->unread_rows) lines.push_back(fill_in_order(from_wx(T(MSG_UNREAD_ROW)), {row}));
        PostLines(lines);
        // The dialog shows the first unread row and only counts the others, while the Output page
        // gets them all. With three unread rows the text ends in " (+2)"; with one there is no
        // suffix.
        show_warning(this, to_wx(lines.front()) + (lines.size() > 1 ? wxString::Format(" (+%zu)", lines.size() - 1) : wxString()));
    }
    // Every level open: a board's tree is a few dozen rows, and the consumers
    // at its leaves are what a reader looks for.
    for (wxTreeListItem item = m_treelist_regulator->GetFirstItem(); item.IsOk();
         item = m_treelist_regulator->GetNextItem(item))
        m_treelist_regulator->Expand(item);
}

void RegulatorPanelEx::CreateRegulatorTree() {
    m_treelist_regulator->DeleteAllItems();
    m_treelist_regulator->ClearColumns();
    _nodes.clear();
    _items.clear();

    const RegulatorNode& root = _tree->root();
    for (const std::string& title : root.headers) m_treelist_regulator->AppendColumn(to_wx(title), kTreeColumnWidth);
    // A summary without column titles leaves the view blank and _nodes and _items empty, as there
    // is no column to put a name in.
    if (m_treelist_regulator->GetColumnCount() == 0) return;
    m_treelist_regulator->SetColumnWidth(0, kTreeFirstColumnWidth);

    // This top item stands for no regulator and is not put in _items, so OnSearchClick treats it
    // like having no selection.
    wxTreeListItem top = m_treelist_regulator->AppendItem(m_treelist_regulator->GetRootItem(), kTopItemText);
    for (const auto& child : root.children()) EnumerateCreateItem(*child, top);
    // Fitted to titles and texts, not to the start widths: the limits at the
    // right end then fit beside the names.
    fit_tree_columns(m_treelist_regulator, {});
}

// Adds one item and then its children, depth first. The recursion follows the depth of the
// regulator tree.
void RegulatorPanelEx::EnumerateCreateItem(const RegulatorNode& node, wxTreeListItem parent) {
    const std::vector<std::string>& titles = _tree->root().headers;
    wxTreeListItem item = m_treelist_regulator->AppendItem(parent, to_wx(node.name()));
    // Starts at 1 because column 0 already holds the node's name. With three titles, columns 1 and
    // 2 are filled by looking up the node's value under each title.
    for (size_t c = 1; c < titles.size(); ++c)
        m_treelist_regulator->SetItemText(item, static_cast<unsigned>(c), to_wx(node.value(titles[c])));
    // Both lists grow by one in the same step and before the children are visited. That gives the
    // pre-order and the shared index that the search depends on.
    _nodes.push_back(&node);
    _items.push_back(item);
    for (const auto& child : node.children()) EnumerateCreateItem(*child, item);
}

// Rebuilds the supply rows from the held tree, which must not be null here. _supplies is replaced
// even when it turns out empty, so CheckVoltages never compares with rows of an earlier tree.
void RegulatorPanelEx::CreatePowerIOGrid() {
    _supplies = supply_rows(_tree->root());
    const std::vector<SupplyRow>& rows = _supplies;
    // Holds back repainting until the method returns, so the emptied grid does not flash up before
    // it is refilled.
    wxGridUpdateLocker batch(m_grid_powerio);
    DeleteAllRows(m_grid_powerio);
    if (rows.empty()) {
        // An empty grid would read as "nothing to worry about": say why it is empty.
        if (auto unchecked = unchecked_io_domains(_tree->root())) {
            const std::string why = unchecked_io_domains_text(*unchecked, from_wx(T(MSG_DOMAINS_UNNAMED)),
                                                              from_wx(T(MSG_NO_DOMAINS)));
            m_grid_powerio->AppendRows(1);
            // One cell spans all columns, which gives the sentence the full width of the grid.
            m_grid_powerio->SetCellSize(0, 0, 1, POWERIO_GRID_COL_COUNT);
            m_grid_powerio->SetCellValue(0, 0, to_wx(why));
            // The text is coloured, not the background: ColourRows sets the background again in
            // the CheckVoltages call that follows.
            m_grid_powerio->SetCellTextColour(0, 0, MismatchColour());
            // The grid is narrow: the reason wraps onto as many lines as it needs.
            m_grid_powerio->SetCellRenderer(0, 0, new wxGridCellAutoWrapStringRenderer);
            // The height is worked out by the cell's renderer, so the wrapping one has to be set
            // before this. The false keeps the result from becoming the row's minimum height.
            m_grid_powerio->AutoSizeRow(0, false);
            PostLines({why});
        }
        return;
    }
    m_grid_powerio->AppendRows(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        m_grid_powerio->SetCellValue(row, POWERIO_GRID_COL_DOMAIN, to_wx(rows[i].domain));
        m_grid_powerio->SetCellValue(row, POWERIO_GRID_COL_SUPPLY, to_wx(rows[i].supply));
        m_grid_powerio->SetCellValue(row, POWERIO_GRID_COL_VOLTAGE, to_wx(rows[i].voltage));
    }
    FitPowerIOColumns();
}

void RegulatorPanelEx::FitPowerIOColumns() {
    fit_grid_columns(m_grid_powerio, {std::begin(kPowerioColumnWidths), std::end(kPowerioColumnWidths)});
    FitGridWidth(m_grid_powerio);
}

void RegulatorPanelEx::FitVselColumns() {
    fit_grid_columns(m_grid_vsel, std::vector<int>(VSEL_GRID_COL_COUNT, kVselColumnWidth));
    FitGridWidth(m_grid_vsel);
}

// Adds up row labels, a vertical scroll bar, 4 spare pixels and the columns. Columns of 80, 150
// and 80 contribute 310. Setting the minimum size moves nothing by itself; Layout makes the sizer
// use it.
void RegulatorPanelEx::FitGridWidth(wxGrid* grid) {
    int width = grid->GetRowLabelSize() + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, grid) + 4;
    for (int c = 0; c < grid->GetNumberCols(); ++c) width += grid->GetColSize(c);
    grid->SetMinSize(wxSize(width, -1));
    Layout();
}

// Runs list_vsel twice. The first run has a reader that serves to collect the addresses, which
// BatchedWords is then built from; the second decodes the rows from those words. Both runs must
// get the same two objects, or the second could ask for words that were not collected.
void RegulatorPanelEx::OnVselClick(wxCommandEvent&) {
    // Both objects are dereferenced below, so this test has to stay ahead of the reads.
    if (!_power_domain || !has_vsel_data(_gpio_op_data)) {
        show_error(this, _msg_vsel_support_err);
        return;
    }
    Device* device = _device;
    // No board behind the page is a failed read, not a word of all ones.
    const BatchedWords words(
        device, addresses_read([&](const WordReader& dry) { list_vsel(*_power_domain, *_gpio_op_data, dry); }));
    VselListing listing = list_vsel(*_power_domain, *_gpio_op_data, words.reader());

    {
        // The enclosing block ends the lock before any message is shown; otherwise the grid would
        // stay unpainted behind an open dialog.
        wxGridUpdateLocker batch(m_grid_vsel);
        DeleteAllRows(m_grid_vsel);
        if (!listing.rows.empty()) m_grid_vsel->AppendRows(static_cast<int>(listing.rows.size()));
        for (size_t i = 0; i < listing.rows.size(); ++i) {
            const int row = static_cast<int>(i);
            m_grid_vsel->SetCellValue(row, VSEL_GRID_COL_DOMAIN, to_wx(listing.rows[i].domain));
            m_grid_vsel->SetCellValue(row, VSEL_GRID_COL_VSEL, to_wx(listing.rows[i].vsel));
        }
        FitVselColumns();
    }
    // A listing cut short by a failed read compares only what it has.
    _selected = listing.rows;
    // Comes after the grid is filled, because ColourRows works on the rows it finds there.
    CheckVoltages();
    // Reported last, so the rows that were read before the failure are already visible and
    // checked.
    if (listing.error) {
        LOG_DEBUG("{}", *listing.error);
        show_error(this, _msg_read_vsel_error, *listing.error);
        return;
    }
    show_info(this, _msg_read_vsel_done);
}

// Brings _selected and the visible cell to the new value together, since the check reads the first
// and the user sees the second. A domain that is not in the last listing changes nothing.
void RegulatorPanelEx::DomainVselWritten(const std::string& domain, const std::string& vsel) {
    bool listed = false;
    for (VselRow& row : _selected) {
        if (row.domain != domain) continue;
        row.vsel = vsel;
        listed = true;
    }
    // Without a listing there is nothing to compare with.
    if (!listed) return;
    for (int row = 0; row < m_grid_vsel->GetNumberRows(); ++row)
        if (m_grid_vsel->GetCellValue(row, VSEL_GRID_COL_DOMAIN) == to_wx(domain))
            m_grid_vsel->SetCellValue(row, VSEL_GRID_COL_VSEL, to_wx(vsel));
    // Limits the printing to this domain, so standing mismatches of other domains are not printed
    // again after each write.
    CheckVoltages(&domain);
}

// Rebuilds _mismatches from scratch, so a domain that now fits loses its mark. The filter applies
// to printed lines only: if domains A and B both mismatch and only_domain is B, _mismatches holds
// two entries and the GPIOs of both are posted, but one line is printed.
void RegulatorPanelEx::CheckVoltages(const std::string* only_domain) {
    _mismatches.clear();
    std::vector<std::string> lines;
    std::vector<std::string> gpios;
    for (const VoltageVerdict& verdict : check_io_voltages(_supplies, _selected)) {
        if (verdict.fits) continue;
        std::string line = voltage_mismatch_text(from_wx(_msg_voltage_mismatch), verdict);
        // Takes its copy before the next statement moves the string away.
        _mismatches.emplace_back(verdict.domain, to_wx(line));
        if (!only_domain || *only_domain == verdict.domain) lines.push_back(std::move(line));
        if (_power_domain) {
            std::vector<std::string> more = domain_gpios(*_power_domain, verdict.domain);
            gpios.insert(gpios.end(), more.begin(), more.end());
        }
    }
    // Both grids are coloured only once the loop is done, since RowTip searches the finished
    // _mismatches.
    ColourRows(m_grid_powerio);
    ColourRows(m_grid_vsel);
    if (!lines.empty()) PostLines(std::move(lines));
    // Sent even when the list is empty, which is how the receiver learns that no mismatch is left.
    post_marked_gpios(this, std::move(gpios));
}

void RegulatorPanelEx::ColourRows(wxGrid* grid) {
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        // Asks RowTip, so a row is red exactly when it has a tip. Rows that fit get the default
        // colour back, which removes red left from an earlier check.
        const wxColour colour = RowTip(grid, row).empty() ? grid->GetDefaultCellBackgroundColour() : MismatchColour();
        for (int col = 0; col < grid->GetNumberCols(); ++col) grid->SetCellBackgroundColour(row, col, colour);
    }
    grid->ForceRefresh();
}

wxString RegulatorPanelEx::RowTip(wxGrid* grid, int row) const {
    if (row < 0 || row >= grid->GetNumberRows()) return {};
    // Column 0 is the domain in both grids, which lets one lookup serve them. Moving that column
    // in either enum would break the marks.
    const wxString domain = grid->GetCellValue(row, 0);
    for (const auto& [name, line] : _mismatches)
        if (to_wx(name) == domain) return line;
    return {};
}

void RegulatorPanelEx::PostLines(std::vector<std::string> lines) {
    post_print_lines(this, std::move(lines));
}

// Each click selects one match, chosen by next_match from the current selection. Without a tree,
// or without a match, the selection stays as it is.
void RegulatorPanelEx::OnSearchClick(wxCommandEvent&) {
    if (!_tree) return;
    const std::vector<size_t> matches = search_matches(_nodes, from_wx(m_text_regulator->GetValue()));
    if (matches.empty()) return;

    // Stays empty when nothing, or the top item, is selected.
    std::optional<size_t> selected;
    if (wxTreeListItem current = m_treelist_regulator->GetSelection(); current.IsOk()) {
        for (size_t i = 0; i < _items.size() && !selected; ++i)
            if (_items[i] == current) selected = i;
    }
    // Two steps of indexing: next_match gives a place in matches, and matches gives the index
    // shared by _nodes and _items. With matches {2, 5, 9} and a result of 1, the item is
    // _items[5].
    const wxTreeListItem item = _items[matches[next_match(matches, selected)]];
    // A consumer deep in a collapsed branch can only be selected once shown.
    m_treelist_regulator->EnsureVisible(item);
    m_treelist_regulator->Select(item);
}

}  // namespace lumaro
