/*
 * Shows a chip's peripherals, modes and signals as a tree with check boxes, and routes a signal on
 * the board when its box is ticked. BuildTree creates the items from the chip data, and UpdateUI
 * sets the boxes from register values. A click goes through OnTreeItemChecked and RouteByUser to
 * AddRoute or DelRoute, which bring the route table, the board and the boxes into line. The
 * context menu reads, changes or clears the pull and drive strength of a checked signal. The data
 * source and the device are held as plain pointers, so they must stay alive while they are set
 * here.
 */
#include "pages/peripheral_panel.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include <wx/dataview.h>
#include <wx/wupdlock.h>

#include "device/board_access.h"
#include "device/claim_check.h"
#include "device/device.h"
#include "model/gpio_port.h"
#include "model/hex.h"
#include "model/iomux_tree.h"
#include "model/log.h"
#include "model/ppr.h"
#include "model/setting_record.h"
#include "model/write_check.h"
#include "pages/prop_config_dlg.h"
#include "ui/column_fit.h"
#include "ui/board_write.h"
#include "ui/user_event.h"

namespace lumaro {

// When set, this gets the prepared context menu in place of the popup.
std::function<void(wxMenu&)> g_on_iomux_item_menu;

namespace {

constexpr TextPair STR_COL_NAME{"Name", "名字"};
constexpr TextPair STR_COL_PULL{"Pull", "上下拉"};
constexpr TextPair STR_COL_DS{"Drive Strength", "驱动强度"};
constexpr TextPair STR_COL_GPIO{"GPIO", "GPIO编号"};
constexpr TextPair POPMENU_READ_TEXT{"Read", "读取"};
constexpr TextPair POPMENU_MODIFY_TEXT{"Modify", "修改"};
constexpr TextPair POPMENU_CLEAR_TEXT{"Clear", "清空"};
constexpr TextPair MSG_NOT_WRITTEN{"Not written: {}", "未写入:{}"};
constexpr TextPair MSG_CHANGE_SIGNAL{"Would you like to change {}?", "确定要修改{}?"};
constexpr TextPair MSG_COLLISION{"Collision:\r\n{}\r\nWould you like to add?", "冲突:\r\n{}\r\n是否继续修改?"};
constexpr TextPair ERR_WRITE_IOMUX{"Write IOmux failed", "写入IOmux失败"};
constexpr TextPair ERR_WRITE_PULL{"Write pull failed", "写入上下拉失败"};
constexpr TextPair ERR_WRITE_DS{"Write ds failed", "写入驱动强度失败"};
constexpr TextPair MSG_WRITE_DONE{"Write done", "写入完成"};
constexpr TextPair ERR_PULL_INVALID{"Pull value is invalid", "上下拉值非法"};
constexpr TextPair ERR_DS_INVALID{"DS value is invalid", "驱动强度值非法"};
constexpr TextPair MSG_READ_DONE{"Read done", "读取完成"};
constexpr TextPair ERR_READ{"Read failed", "读取失败"};

constexpr int kNameWidth = 250;
constexpr int kPullWidth = 80;
constexpr int kDsWidth = 80;
constexpr int kGpioWidth = 100;

// The kind of a tree item, kept as its item data.
class NodeData : public wxClientData {
public:
    explicit NodeData(TreeNodeType kind) : kind(kind) {}
    TreeNodeType kind;
};

// An entry that is not a string is not skipped: the conversion throws, and BuildTree answers by
// emptying the tree.
std::vector<std::string> texts(const ChipValue& list) {
    std::vector<std::string> out;
    for (const ChipValue& entry : list) out.push_back(entry.get<std::string>());
    return out;
}

}  // namespace

PeripheralPanelEx::PeripheralPanelEx(wxWindow* parent, const std::string& language)
    : PeripheralPanel(parent), LanguageChoice(language), _language(language) {
    // Has to run before InitializeUI, which takes the column titles from the members filled here.
    SetLanguage();
    InitializeUI();
}

void PeripheralPanelEx::SetLanguage() {
    _col_name = T(STR_COL_NAME);
    _col_pull = T(STR_COL_PULL);
    _col_ds = T(STR_COL_DS);
    _col_gpio = T(STR_COL_GPIO);
    _msg_change = T(MSG_CHANGE_SIGNAL);
    _msg_collision = T(MSG_COLLISION);
    _err_write_iomux = T(ERR_WRITE_IOMUX);
    _err_write_pull = T(ERR_WRITE_PULL);
    _err_write_ds = T(ERR_WRITE_DS);
    _msg_write_done = T(MSG_WRITE_DONE);
    _err_pull_invalid = T(ERR_PULL_INVALID);
    _err_ds_invalid = T(ERR_DS_INVALID);
    _msg_read_done = T(MSG_READ_DONE);
    _err_read = T(ERR_READ);
    _msg_not_written = T(MSG_NOT_WRITTEN);
    m_menu_item->SetLabel(POPMENU_ITEM_READ, T(POPMENU_READ_TEXT));
    m_menu_item->SetLabel(POPMENU_ITEM_MODIFY, T(POPMENU_MODIFY_TEXT));
    m_menu_item->SetLabel(POPMENU_ITEM_CLEAR, T(POPMENU_CLEAR_TEXT));
}

void PeripheralPanelEx::InitializeUI() {
    m_tree_ip->AppendColumn(_col_name, kNameWidth);
    m_tree_ip->AppendColumn(_col_pull, kPullWidth);
    m_tree_ip->AppendColumn(_col_ds, kDsWidth);
    m_tree_ip->AppendColumn(_col_gpio, kGpioWidth);
    FitColumns();
}

// The widths are listed in the order in which InitializeUI appends the columns.
void PeripheralPanelEx::FitColumns() { fit_tree_columns(m_tree_ip, {kNameWidth, kPullWidth, kDsWidth, kGpioWidth}); }

// The pointers are stored before the tree is built, so if BuildTree throws, the new source stays
// set beside an empty tree. The new items start unchecked; UpdateUI sets the boxes.
void PeripheralPanelEx::SetDataSource(const std::string& chip, const ChipValue* ip, const ChipValue* gpio_op_data,
                                      const IomuxIndex* iomux, RoutePanelDS* routes) {
    _chip = chip;
    _ip = ip;
    _gpio_op_data = gpio_op_data;
    _iomux = iomux;
    _routes = routes;
    BuildTree();
}

// An empty chip name together with a null peripheral table makes BuildTree stop once it has
// removed the old items.
void PeripheralPanelEx::SetDataSource() { SetDataSource(std::string(), nullptr, nullptr, nullptr, nullptr); }

// Null stands for no device: DeviceReady is then false, and clicks on boxes as well as the menu's
// read and modify do nothing.
void PeripheralPanelEx::SetDevice(Device* device) { _device = device; }

namespace {

// Every item added to a tree the view shows is announced to the view, which
// then looks through all the item's siblings: quadratic in a large chip. With
// the model taken off the view, items go in quietly, and the view reads the
// whole model once when it is put back.
class QuietModel {
public:
    explicit QuietModel(wxTreeListCtrl* tree) : _view(tree->GetDataView()), _model(_view->GetModel()) {
        if (!_model) return;
        _model->IncRef();  // the view holds the only other reference
        _view->AssociateModel(nullptr);
    }
    ~QuietModel() {
        if (!_model) return;
        // The view must take its own reference before ours is dropped. The other way round the
        // count would reach zero and the model would be deleted before the view gets it back.
        _view->AssociateModel(_model);
        _model->DecRef();
    }
    // A copy would put the model back and drop the reference a second time.
    QuietModel(const QuietModel&) = delete;
    QuietModel& operator=(const QuietModel&) = delete;

private:
    wxDataViewCtrl* _view;
    wxDataViewModel* _model;
};

// Appends after the last child added to each parent, which the tree would
// otherwise find by walking every sibling.
class Appender {
public:
    explicit Appender(wxTreeListCtrl* tree) : _tree(tree) {}
    wxTreeListItem operator()(wxTreeListItem parent, const wxString& text, wxClientData* data = nullptr) {
        // A parent seen for the first time, or one whose remembered child is an invalid item, gets
        // the new item as its first child. Otherwise the item goes right behind the remembered
        // one.
        auto [last, fresh] = _last.try_emplace(parent.GetID(), wxTreeListItem());
        wxTreeListItem item = _tree->InsertItem(parent, fresh || !last->second.IsOk() ? wxTLI_FIRST : last->second,
                                                text, wxWithImages::NO_IMAGE, wxWithImages::NO_IMAGE, data);
        last->second = item;
        return item;
    }
    // The parent's last child is going away.
    void Forget(wxTreeListItem parent, wxTreeListItem previous) { _last[parent.GetID()] = previous; }

private:
    wxTreeListCtrl* _tree;
    // Keyed by the parent's item id. A parent that is deleted must not have an entry here, as a
    // later item could get the same id; BuildTree deletes only peripherals that never got a child.
    std::unordered_map<void*, wxTreeListItem> _last;
};

}  // namespace

// Throws when a peripheral's mode or signal list is malformed; the tree is
// then left empty.
void PeripheralPanelEx::BuildTree() {
    wxWindowUpdateLocker lock(m_tree_ip);
    m_tree_ip->DeleteAllItems();
    // Deleting the items invalidates the handle kept for the menu, so it is reset before a menu
    // command can use it.
    _menu_item = wxTreeListItem();
    // A chip name without a peripheral table still gets its root item; only when both are lacking
    // does the tree stay empty.
    if (_chip.empty() && !_ip) return;

    try {
        wxTreeListItem root;
        {
            // The block ends before Expand, so the view has its model back by then. When something
            // throws, unwinding also puts the model back before the catch block deletes the items.
            QuietModel quiet(m_tree_ip);
            Appender append(m_tree_ip);
            root = append(m_tree_ip->GetRootItem(), to_wx(_chip));
            wxTreeListItem last_ip;
            if (_ip) {
                for (const auto& [name, record] : _ip->items()) {
                    wxTreeListItem ip_item = append(root, to_wx(name), new NodeData(NODE_IP));
                    const std::vector<std::string> modes = texts(record.at("mode"));
                    // Kept in the same order as modes, because the index from signal_mode picks
                    // the parent item out of this list.
                    std::vector<std::pair<std::string, wxTreeListItem>> mode_items;
                    for (const std::string& mode : modes)
                        mode_items.emplace_back(mode, append(ip_item, to_wx(mode), new NodeData(NODE_MODE)));

                    std::vector<std::string> signals = texts(record.at("signal"));
                    std::sort(signals.begin(), signals.end());
                    for (const std::string& signal : signals) {
                        // Without a route table no signal gets an item, and a peripheral that has
                        // no modes either is then removed below.
                        if (!_routes || !signal_has_selection(*_routes, signal)) continue;
                        const std::optional<std::size_t> mode = signal_mode(signal, modes);
                        // A signal that belongs to none of the modes hangs directly below its
                        // peripheral.
                        wxTreeListItem parent = mode ? mode_items[*mode].second : ip_item;
                        wxTreeListItem item = append(parent, to_wx(signal), new NodeData(NODE_SIGNAL));
                        m_tree_ip->SetItemText(item, IOMUX_TREE_COL_GPIO,
                                               to_wx(_routes->get_fun_gpio(signal).value_or("")));
                    }
                    // Only a peripheral with neither modes nor signals goes away; a mode item
                    // without signals counts as a child and keeps it. The Appender must then fall
                    // back to the last peripheral kept, or the next one would be inserted behind a
                    // deleted item. If none was kept yet, last_ip is invalid and the next one goes
                    // in first.
                    if (!m_tree_ip->GetFirstChild(ip_item).IsOk()) {
                        m_tree_ip->DeleteItem(ip_item);
                        append.Forget(root, last_ip);
                    } else {
                        last_ip = ip_item;
                    }
                }
            }
        }
        m_tree_ip->Expand(root);
        FitColumns();
    } catch (...) {
        // Removes the half-built tree, so that the caller who gets the exception finds it empty.
        m_tree_ip->DeleteAllItems();
        throw;
    }
}

bool PeripheralPanelEx::DeviceReady() const { return _device && _device->HasConnected(); }

// Gives nothing for an invalid item and for one without item data, such as the chip item, which
// BuildTree appends without a NodeData. Comparing the result with NODE_SIGNAL therefore needs no
// check beforehand.
std::optional<TreeNodeType> PeripheralPanelEx::ItemKind(wxTreeListItem item) const {
    if (!item.IsOk()) return std::nullopt;
    auto* data = dynamic_cast<NodeData*>(m_tree_ip->GetItemData(item));
    if (!data) return std::nullopt;
    return data->kind;
}

// The chip is the one child of the tree's hidden root. In an empty tree the result is an invalid
// item, which callers have to test.
wxTreeListItem PeripheralPanelEx::ChipItem() const { return m_tree_ip->GetFirstChild(m_tree_ip->GetRootItem()); }

// Looks at direct children only and compares the name column exactly, including letter case.
wxTreeListItem PeripheralPanelEx::FindChild(wxTreeListItem parent, const std::string& text) const {
    if (!parent.IsOk()) return {};
    const wxString wanted = to_wx(text);
    for (wxTreeListItem child = m_tree_ip->GetFirstChild(parent); child.IsOk();
         child = m_tree_ip->GetNextSibling(child))
        if (m_tree_ip->GetItemText(child, IOMUX_TREE_COL_NAME) == wanted) return child;
    return {};
}

// An invalid item and a box in the undetermined state both count as not checked.
bool PeripheralPanelEx::IsChecked(wxTreeListItem item) const {
    return item.IsOk() && m_tree_ip->GetCheckedState(item) == wxCHK_CHECKED;
}

// The toolkit raises no notification for a change made here.
void PeripheralPanelEx::SetChecked(wxTreeListItem item, bool checked) {
    if (item.IsOk()) m_tree_ip->CheckItem(item, checked ? wxCHK_CHECKED : wxCHK_UNCHECKED);
}

bool PeripheralPanelEx::AnyChildChecked(wxTreeListItem item) const {
    for (wxTreeListItem child = m_tree_ip->GetFirstChild(item); child.IsOk(); child = m_tree_ip->GetNextSibling(child))
        if (IsChecked(child)) return true;
    return false;
}

std::string PeripheralPanelEx::ItemText(wxTreeListItem item, unsigned col) const {
    return from_wx(m_tree_ip->GetItemText(item, col));
}

// The toolkit tells of a click only after the box has changed. The old state
// goes back at once, so that while the question is up the box shows what it
// would show had the question come first; the new state is set again only
// when the change is allowed.
void PeripheralPanelEx::OnTreeItemChecked(wxTreeListEvent& event) {
    wxTreeListItem item = event.GetItem();
    if (!item.IsOk()) return;
    const bool checked = m_tree_ip->GetCheckedState(item) == wxCHK_CHECKED;
    m_tree_ip->CheckItem(item, event.GetOldCheckedState());

    // Returning here leaves the box in its old state. Peripheral and mode boxes cannot be changed
    // by a click: they follow the signals below them.
    if (!DeviceReady() || ItemKind(item) != NODE_SIGNAL) return;
    if (!ask_yes_no(this, fill_in(_msg_change, to_wx(ItemText(item))))) return;
    // RouteByUser expects the box to show the new state already and takes it back when the change
    // does not go through.
    SetChecked(item, checked);
    RouteByUser(item, checked);
}

void PeripheralPanelEx::RouteByUser(wxTreeListItem item, bool checked) {
    const std::string signal = ItemText(item);
    std::optional<std::string> ip = _routes ? _routes->get_fun_ip(signal) : std::nullopt;
    if (!ip) {
        LOG_DEBUG("{} is not in the signal table", signal);
        // The caller has already set the new state, so the opposite value restores the old one.
        SetChecked(item, !checked);
        return;
    }
    if (!checked) {
        // Needs no handling of a refusal here: DelRoute ticks the box again if the user says no or
        // the board does not take the write.
        DelRoute(*ip, signal, true);
        return;
    }

    // Asked before the collision is resolved: a no leaves the other routes be.
    try {
        std::optional<std::string> gpio = _routes->get_fun_gpio(signal);
        // AddRoute is told below that this question was asked, so the user does not get it twice.
        if (_device && !ConfirmRemux(SelectWrites(signal), gpio ? signal + " on " + *gpio : signal)) {
            SetChecked(item, false);
            m_tree_ip->Refresh();
            return;
        }
    } catch (const std::exception& e) {
        // Nothing has been entered in the route table yet, so unticking the box is enough to undo
        // the click.
        LOG_DEBUG("{}", e.what());
        SetChecked(item, false);
        m_tree_ip->Refresh();
        show_error(this, _err_write_iomux, e.what());
        return;
    }

    std::vector<std::string> routed;
    if (auto pin = _routes->get_fun_pin(signal)) routed = _routes->get_exist_route(*pin);
    // The signal must not count as a collision with itself.
    std::erase(routed, signal);
    if (!routed.empty()) {
        // The question lists the new signal first: "a" on a pin already routed to "b" and "c" is
        // shown as "a|b|c".
        std::string names = signal;
        for (const std::string& other : routed) names += "|" + other;
        if (!ask_yes_no(this, fill_in(_msg_collision, to_wx(names)))) {
            SetChecked(item, false);
            m_tree_ip->Refresh();
            return;
        }
        // Passing false takes the other signals out of the table and the tree without sending a
        // clear write for them. A signal with no known peripheral gets an empty name, which
        // changes the table but normally finds no items to untick.
        for (const std::string& other : routed) DelRoute(_routes->get_fun_ip(other).value_or(""), other, false);
    }
    AddRoute(*ip, signal, true);
}

// Checks the signal against the chip data first and then finds its items in the tree; the result
// is empty when either lacks it. In a result, the peripheral and signal items are valid, while the
// mode item is invalid for a signal that hangs directly below its peripheral.
std::optional<PeripheralPanelEx::SignalItems> PeripheralPanelEx::FindSignalItems(const std::string& ip,
                                                                                 const std::string& signal,
                                                                                 bool last_mode_decides) const {
    if (!_ip) return std::nullopt;
    auto record = _ip->find(ip);
    if (record == _ip->end() || !record->is_object()) return std::nullopt;
    auto signals = record->find("signal");
    if (signals == record->end() || !signals->is_array() ||
        std::find(signals->begin(), signals->end(), std::string_view(signal)) == signals->end())
        return std::nullopt;

    SignalItems items;
    items.ip = FindChild(ChipItem(), ip);
    if (!items.ip.IsOk()) return std::nullopt;
    auto modes = record->find("mode");
    if (modes != record->end() && modes->is_array()) {
        bool decided = false;
        for (const ChipValue& entry : *modes) {
            // A mode matches when the signal's name ends with it. Entries that are not strings are
            // passed over here, whereas BuildTree throws on them.
            if (!entry.is_string() || !std::string_view(signal).ends_with(entry.get<std::string>())) continue;
            // More than one mode can match: "sdio_xm1" ends with both "1" and "m1". With the modes
            // in that order, last_mode_decides true leaves the lookup for "m1" standing, and false
            // stops after "1".
            if (decided && !last_mode_decides) break;
            decided = true;
            items.mode = FindChild(items.ip, entry.get<std::string>());
            items.signal = FindChild(items.mode, signal);
        }
    }
    // A mode item counts only when the signal sits below it: a checked mode
    // always has a checked signal.
    if (!items.signal.IsOk()) {
        items.mode = wxTreeListItem();
        items.signal = FindChild(items.ip, signal);
    }
    if (!items.signal.IsOk()) return std::nullopt;
    return items;
}

// An empty result means that there is no register data for the signal. AddRoute reports that as an
// error, while ConfirmRemux takes it as nothing to ask about.
std::vector<RegisterWrite> PeripheralPanelEx::SelectWrites(const std::string& signal) const {
    std::optional<MuxSelection> selection = _routes ? _routes->get_fun_reg_field_value(signal) : std::nullopt;
    if (!selection || !_iomux) return {};
    return _iomux->select_writes(*selection);
}

// True means go on. When the device, the writer, the tables or the writes are lacking, the answer
// is true without a question.
bool PeripheralPanelEx::ConfirmRemux(const std::vector<RegisterWrite>& writes, const std::string& what) {
    if (!_device || !_writer || !_routes || !_routes->signals() || !_iomux || writes.empty())
        return true;
    return confirm_page_remux(this, lang(), *_device, *_writer, *_routes->signals(), *_iomux, writes,
                              fill_in(_msg_not_written, to_wx(what)));
}

// The device must not be null, which the callers test first. The first outcome alone decides the
// result, so a later write that was not taken does not make it false. An empty list of outcomes,
// when nothing was sent, counts as success.
bool PeripheralPanelEx::WriteIomux(const std::vector<RegisterWrite>& writes, const std::string& what,
                                   std::vector<wxString>& warnings) {
    const std::vector<WriteOutcome> outcomes = send_mux_writes(_writer, *_device, writes, "IOmux", what, lang(), warnings);
    return outcomes.empty() || outcomes.front().taken();
}

// A signal without register data is routed in the table and on the tree all
// the same, and the user is told that nothing reached the board. One the
// board did not take is not routed: the tree shows what the board holds.
void PeripheralPanelEx::AddRoute(const std::string& ip, const std::string& signal, bool claims_asked) {
    if (!_routes) return;
    // The table gets the route before the board does, so each path that gives up below has to take
    // it out again through DelRoute. That call passes false, because there is no route on the
    // board to clear.
    _routes->set_property(signal);
    std::vector<wxString> warnings;
    try {
        std::vector<RegisterWrite> writes = SelectWrites(signal);
        // The catch below shows the message and does not return, so control still reaches the
        // ticking of the items.
        if (writes.empty()) throw std::runtime_error("no IOMUX register data for " + signal);
        std::optional<std::string> gpio = _routes->get_fun_gpio(signal);
        const std::string what = gpio ? signal + " on " + *gpio : signal;
        if (_device && !claims_asked && !ConfirmRemux(writes, what)) {
            DelRoute(ip, signal, false);
            return;
        }
        // The companion write follows only a first write that went through;
        // a device that is no longer connected sends nothing.
        if (_device && !WriteIomux(writes, what, warnings)) {
            DelRoute(ip, signal, false);
            show_warning(this, join_lines(warnings));
            return;
        }
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, _err_write_iomux, e.what());
    }

    if (auto items = FindSignalItems(ip, signal, true)) {
        // A ticked signal needs its mode and peripheral ticked too. The mode is invalid for a
        // signal directly below its peripheral and is then skipped.
        for (wxTreeListItem item : {items->signal, items->mode, items->ip})
            if (item.IsOk() && !IsChecked(item)) SetChecked(item, true);
        m_tree_ip->Refresh();
    }
    // Warnings that reach this point belong to a signal that stays routed; the refused case has
    // shown its own and returned.
    if (!warnings.empty()) show_warning(this, join_lines(warnings));
}

// With write set, the signal is also cleared on the board, after a question if one is needed.
// Without it only the table and the tree change, as when AddRoute undoes its own entry or a
// colliding signal gives way.
void PeripheralPanelEx::DelRoute(const std::string& ip, const std::string& signal, bool write) {
    if (!_routes) return;
    _routes->del_property(signal);
    if (write) {
        try {
            std::optional<MuxSelection> selection = _routes->get_fun_reg_field_value(signal);
            std::optional<RegisterWrite> clear;
            if (selection && _iomux) clear = _iomux->clear_write(selection->reg, selection->field);
            // Handled by the catch below: the user sees the error, and the signal still leaves the
            // table and the tree.
            if (!clear) throw std::runtime_error("no IOMUX register data for " + signal);
            // The board still routes the signal: so does the tree.
            auto keep_routed = [&] {
                _routes->set_property(signal);
                if (auto items = FindSignalItems(ip, signal, true)) {
                    for (wxTreeListItem item : {items->signal, items->mode, items->ip})
                        if (item.IsOk() && !IsChecked(item)) SetChecked(item, true);
                    m_tree_ip->Refresh();
                }
            };
            // On a no, the table entry removed above and the box unticked by the click both have
            // to come back, which keep_routed does.
            if (_device && !ConfirmRemux({*clear}, signal + " cleared")) {
                keep_routed();
                return;
            }
            std::vector<wxString> warnings;
            if (_device && !WriteIomux({*clear}, signal + " cleared", warnings)) {
                keep_routed();
                show_warning(this, join_lines(warnings));
                return;
            }
        } catch (const std::exception& e) {
            LOG_DEBUG("{}", e.what());
            show_error(this, _err_write_iomux, e.what());
        }
    }

    if (auto items = FindSignalItems(ip, signal, false)) {
        // The order runs from the signal upwards, because each parent asks whether a child is
        // still checked. If the peripheral came before the mode, it would find the mode still
        // ticked and stay ticked itself. A second routed signal below the same mode keeps both
        // parents on.
        if (IsChecked(items->signal)) SetChecked(items->signal, false);
        if (items->mode.IsOk() && IsChecked(items->mode) && !AnyChildChecked(items->mode))
            SetChecked(items->mode, false);
        if (IsChecked(items->ip) && !AnyChildChecked(items->ip)) SetChecked(items->ip, false);
        m_tree_ip->Refresh();
    }
}

// A signal whose register or field the chip lacks, or whose register the
// read has no value for, matches nothing.
void PeripheralPanelEx::UpdateUI(const RegisterValues& values) {
    // The table is emptied even when there is no tree, so no route from an earlier read survives.
    if (_routes) _routes->clear();
    wxTreeListItem root = ChipItem();
    if (!root.IsOk()) return;
    wxWindowUpdateLocker lock(m_tree_ip);
    // Walks the whole tree, not just the peripherals, so that the loops below only ever have to
    // set boxes.
    for (wxTreeListItem item = m_tree_ip->GetFirstItem(); item.IsOk(); item = m_tree_ip->GetNextItem(item))
        SetChecked(item, false);
    if (!_routes || !_iomux) return;

    // Sets the box and the table entry together, so that both agree after a read. Nothing is sent
    // to the board here.
    auto route_if_selected = [&](wxTreeListItem item) {
        const std::string signal = ItemText(item);
        if (!signal_selected(*_routes, *_iomux, values, signal)) return false;
        SetChecked(item, true);
        _routes->set_property(signal);
        return true;
    };

    for (wxTreeListItem ip = m_tree_ip->GetFirstChild(root); ip.IsOk(); ip = m_tree_ip->GetNextSibling(ip)) {
        bool marked = false;
        for (wxTreeListItem child = m_tree_ip->GetFirstChild(ip); child.IsOk();
             child = m_tree_ip->GetNextSibling(child)) {
            const auto kind = ItemKind(child);
            if (kind == NODE_SIGNAL) {
                // The call stands before the "or" on purpose: with marked first, the short circuit
                // would skip the remaining signals once one was found. The loop over a mode's
                // signals does the same.
                marked = route_if_selected(child) || marked;
            } else if (kind == NODE_MODE) {
                bool any = false;
                for (wxTreeListItem s = m_tree_ip->GetFirstChild(child); s.IsOk(); s = m_tree_ip->GetNextSibling(s))
                    if (ItemKind(s) == NODE_SIGNAL) any = route_if_selected(s) || any;
                if (any) {
                    SetChecked(child, true);
                    marked = true;
                }
            }
        }
        if (marked) SetChecked(ip, true);
    }
}

// Copies the tree into plain nodes, one per peripheral with its modes and signals nested below.
// The chip item is left out, and an empty tree gives an empty list.
std::vector<TreeNode> PeripheralPanelEx::Snapshot() const {
    std::vector<TreeNode> peripherals;
    wxTreeListItem root = ChipItem();
    if (!root.IsOk()) return peripherals;
    // A lambda cannot name itself, so it gets itself as an argument in order to recurse into the
    // children.
    auto take = [this](auto& self, wxTreeListItem item) -> TreeNode {
        TreeNode node{ItemText(item), ItemKind(item).value_or(NODE_IP), IsChecked(item), {}};
        for (wxTreeListItem c = m_tree_ip->GetFirstChild(item); c.IsOk(); c = m_tree_ip->GetNextSibling(c))
            node.children.push_back(self(self, c));
        return node;
    };
    for (wxTreeListItem ip = m_tree_ip->GetFirstChild(root); ip.IsOk(); ip = m_tree_ip->GetNextSibling(ip))
        peripherals.push_back(take(take, ip));
    return peripherals;
}

// The menu acts on the item it was opened on: on GTK a right click does not
// move the selection, so the selected item may be another one.
void PeripheralPanelEx::OnTreeItemContextMenu(wxTreeListEvent& event) {
    wxTreeListItem item = event.GetItem();
    // Only a routed signal has a menu; peripherals, modes and unchecked signals open none.
    if (ItemKind(item) != NODE_SIGNAL || !IsChecked(item)) return;
    _menu_item = item;
    m_tree_ip->Select(item);
    const bool ready = DeviceReady();
    m_menu_item->Enable(POPMENU_ITEM_READ, ready);
    m_menu_item->Enable(POPMENU_ITEM_MODIFY, ready);
    // Clearing only empties two cells, so it needs no connected device.
    m_menu_item->Enable(POPMENU_ITEM_CLEAR, true);
    if (g_on_iomux_item_menu)
        g_on_iomux_item_menu(*m_menu_item);
    else
        PopupMenu(m_menu_item);
}

void PeripheralPanelEx::OnMenuRead(wxCommandEvent&) {
    // Asked again although the menu entry was enabled by the same test, since the connection may
    // end while the menu is open.
    if (_menu_item.IsOk() && DeviceReady()) ItemRead(_menu_item);
}

void PeripheralPanelEx::OnMenuModify(wxCommandEvent&) {
    if (_menu_item.IsOk() && DeviceReady()) ItemWrite(_menu_item);
}

// Changes neither the board nor the route. With the cells empty, ItemWrite takes whatever name is
// chosen next as a change and writes it.
void PeripheralPanelEx::OnMenuClear(wxCommandEvent&) {
    if (!_menu_item.IsOk()) return;
    m_tree_ip->SetItemText(_menu_item, IOMUX_TREE_COL_PULL, wxEmptyString);
    m_tree_ip->SetItemText(_menu_item, IOMUX_TREE_COL_DS, wxEmptyString);
}

// Reads the registers the record names and looks for the setting whose values they match; the
// result is empty when none does.
std::optional<std::string> PeripheralPanelEx::ReadSetting(const ChipValue& record_or_array) {
    const RegisterAccess access = board_register_access(_device, _writer, "IOmux");
    return matching_setting(record_or_array, read_setting_words(record_or_array, access));
}

void PeripheralPanelEx::ItemRead(wxTreeListItem item) {
    // Emptied before reading, so that a failure leaves blank cells and not values from an earlier
    // read.
    m_tree_ip->SetItemText(item, IOMUX_TREE_COL_PULL, wxEmptyString);
    m_tree_ip->SetItemText(item, IOMUX_TREE_COL_DS, wxEmptyString);
    const std::string signal = ItemText(item);
    try {
        std::optional<std::string> gpio = _routes ? _routes->get_fun_gpio(signal) : std::nullopt;
        if (!gpio || !_gpio_op_data) throw std::runtime_error(signal + " has no GPIO data");
        struct Part {
            const char* table;
            unsigned col;
            const wxString* invalid;
        } parts[] = {{"pull_gpio", IOMUX_TREE_COL_PULL, &_err_pull_invalid},
                     {"ds_gpio", IOMUX_TREE_COL_DS, &_err_ds_invalid}};
        // A value that matches no setting is reported and leaves its cell blank, but the loop goes
        // on, so an unknown pull does not keep the drive strength from being read. An exception
        // ends both.
        for (const Part& part : parts) {
            std::optional<std::string> name = ReadSetting(_gpio_op_data->at(part.table).at(*gpio));
            if (name)
                m_tree_ip->SetItemText(item, part.col, to_wx(*name));
            else
                show_error(this, *part.invalid);
        }
        show_info(this, _msg_read_done);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, _err_read, e.what());
    }
}

// Records written before a failure stay written: the board has no way back.
bool PeripheralPanelEx::WriteSetting(const ChipValue& record_or_array, const std::string& setting, const std::string& what,
                                     std::vector<wxString>& warnings) {
    // Every record is written even when the board did not take one: the
    // warnings name each.
    bool taken = true;
    // The callback runs for a write that was not taken: it adds a warning and turns the result
    // false. False therefore means that at least one record was not taken, not that none was.
    const RegisterAccess access = board_register_access(
        _device, _writer, "IOmux",
        [&](const WriteIntent& intent, const WriteOutcome& outcome) {
            warnings.push_back(write_warning(lang(), intent, outcome));
            taken = false;
        },
        NotTaken::goes_on);
    write_setting_words(record_or_array, setting, what, access);
    return taken;
}

void PeripheralPanelEx::ItemWrite(wxTreeListItem item) {
    const std::string signal = ItemText(item);
    const std::string pull_text = ItemText(item, IOMUX_TREE_COL_PULL);
    const std::string ds_text = ItemText(item, IOMUX_TREE_COL_DS);
    std::optional<std::string> gpio = _routes ? _routes->get_fun_gpio(signal) : std::nullopt;
    const ChipValue* pull = gpio && _gpio_op_data ? gpio_record(*_gpio_op_data, "pull_gpio", *gpio) : nullptr;
    const ChipValue* ds = gpio && _gpio_op_data ? gpio_record(*_gpio_op_data, "ds_gpio", *gpio) : nullptr;
    // The dialog offers both settings, so it opens only when the GPIO has a record for each.
    if (!pull || !ds) {
        LOG_DEBUG("{} has no pull or drive-strength data", signal);
        return;
    }

    PropConfigDlgEx dialog(this, _language, signal, setting_names(*pull), setting_names(*ds), pull_text, ds_text);
    if (dialog.ShowModal() != wxID_OK) return;

    // Holds references to the dialog's results and to the texts read above, so the dialog has to
    // live until the loop is done.
    struct Part {
        const ChipValue* record;
        const std::string& chosen;
        const std::string& shown;
        unsigned col;
        const wxString* failed;
    } parts[] = {{pull, dialog.PropertyPull, pull_text, IOMUX_TREE_COL_PULL, &_err_write_pull},
                 {ds, dialog.PropertyDS, ds_text, IOMUX_TREE_COL_DS, &_err_write_ds}};
    std::vector<wxString> warnings;
    for (const Part& part : parts) {
        // Only what changed is written: with "up" and "4" shown and "up" and "8" chosen, the pull
        // is skipped and the drive strength goes out described as the signal's name followed by "
        // ds=8".
        if (part.chosen == part.shown) continue;
        try {
            const std::string what = signal + (part.col == IOMUX_TREE_COL_PULL ? " pull=" : " ds=") + part.chosen;
            if (WriteSetting(*part.record, part.chosen, what, warnings)) {
                m_tree_ip->SetItemText(item, part.col, to_wx(part.chosen));
            } else {
                // What the board holds, when it is one of the names.
                std::optional<std::string> held = ReadSetting(*part.record);
                m_tree_ip->SetItemText(item, part.col, held ? to_wx(*held) : wxString());
            }
        } catch (const std::exception& e) {
            // Part of the setting may be on the board: the cell no longer
            // knows what the board holds.
            LOG_DEBUG("{}", e.what());
            m_tree_ip->SetItemText(item, part.col, wxEmptyString);
            show_error(this, *part.failed, e.what());
        }
    }
    // Warnings from both parts are gathered and shown in one message.
    if (!warnings.empty())
        show_warning(this, join_lines(warnings));
    else
        show_info(this, _msg_write_done);
}

}  // namespace lumaro
