#include "pages/pin_panel.h"

#include <stdexcept>
#include <algorithm>
#include <optional>

#include "device/claim_check.h"
#include "device/device.h"
#include "device/io_command.h"
#include "model/log.h"
#include "model/ppr.h"
#include "ui/board_write.h"
#include "ui/button_icon.h"
#include "ui/column_fit.h"
#include "ui/user_event.h"

namespace lumaro {

namespace {

constexpr TextPair STR_PIN_GRID_PIN{"Pin", "引脚"};
constexpr TextPair STR_PIN_GRID_GPIO{"IO Number", "IO编号"};
constexpr TextPair TOOL_SHOW_ROUTED_PINS{"Show Routed Pins", "显示功能已选的引脚"};
constexpr TextPair TOOL_SHOW_COLLISION_PINS{"Show Collision Pins", "显示有冲突的引脚"};
constexpr TextPair MSG_SET_FUNCTION{"Would you like to set {}?", "确定要设置{}?"};
constexpr TextPair ERR_WRITE_IOMUX{"Write IOmux failed", "写入IOmux失败"};
constexpr TextPair STR_PIN_GRID_OWNER{"Owner", "占用者"};
constexpr TextPair MSG_NOT_WRITTEN{"Not written: {}", "未写入:{}"};
constexpr TextPair MSG_FILTER_STOPPED{"Filter stopped: {}", "筛选已停止:{}"};

constexpr int kPinColumnWidth = 50;
constexpr int kGpioColumnWidth = 80;
constexpr int kFunctionColumnWidth = 100;
constexpr int kOwnerColumnWidth = 160;
constexpr int kRefocusDelayMs = 10;

wxString from_view(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

// What a right click prints: a heading, then one `io` line per write.
std::vector<std::string> command_lines(const std::string& function, const std::vector<RegisterWrite>& writes) {
    std::vector<std::string> lines;
    lines.push_back("set " + function + " command:");
    for (const RegisterWrite& w : writes) lines.push_back(io_write_command(w.address, w.word) + "\n");
    return lines;
}

}  // namespace

PinPanelEx::PinPanelEx(wxWindow* parent, const std::string& language, const std::filesystem::path& icon_dir)
    : PinPanel(parent), LanguageChoice(language), _icon_dir(icon_dir), _refocus(this) {
    SetLanguage();
    InitializeUI();
}

void PinPanelEx::SetLanguage() {
    _label_pin = T(STR_PIN_GRID_PIN);
    _label_gpio = T(STR_PIN_GRID_GPIO);
    _label_owner = T(STR_PIN_GRID_OWNER);
    _msg_not_written = T(MSG_NOT_WRITTEN);
    _msg_filter_stopped = T(MSG_FILTER_STOPPED);
    _tip_route = T(TOOL_SHOW_ROUTED_PINS);
    _tip_collision = T(TOOL_SHOW_COLLISION_PINS);
    _msg_set_function = T(MSG_SET_FUNCTION);
    _err_write = T(ERR_WRITE_IOMUX);
}

void PinPanelEx::InitializeUI() {
    auto set_icon = [this](wxBitmapToggleButton* button, const char* file, const wxString& tip) {
        set_button_icon(button, _icon_dir / file, tip);
        button->SetValue(false);
        button->Enable(false);
    };
    set_icon(m_toggle_route, "route.png", _tip_route);
    set_icon(m_toggle_collision, "collision.png", _tip_collision);

    _default_colour = m_grid_pin->GetDefaultCellBackgroundColour();
    m_grid_pin->AppendCols(PIN_GRID_COL_COUNT - m_grid_pin->GetNumberCols());
    m_grid_pin->SetColLabelValue(PIN_GRID_COL_PIN, _label_pin);
    m_grid_pin->SetColLabelValue(PIN_GRID_COL_GPIO, _label_gpio);
    m_grid_pin->SetColSize(PIN_GRID_COL_PIN, kPinColumnWidth);
    m_grid_pin->SetColSize(PIN_GRID_COL_GPIO, kGpioColumnWidth);
    for (int col : {PIN_GRID_COL_PIN, PIN_GRID_COL_GPIO}) {
        auto* attr = new wxGridCellAttr;
        attr->SetBackgroundColour(NameColour());
        m_grid_pin->SetColAttr(col, attr);
    }
    for (int mux = 0; mux < PIN_GRID_FUNCTION_COUNT; ++mux) {
        m_grid_pin->SetColLabelValue(PIN_GRID_COL_FUNCTION + mux, wxString::Format("Function %d", mux));
        m_grid_pin->SetColSize(PIN_GRID_COL_FUNCTION + mux, kFunctionColumnWidth);
    }

    // The titles are whole before a chip is open too.
    FitColumns();
    show_cut_cells_as_tooltips(m_grid_pin);
    Bind(wxEVT_TIMER, &PinPanelEx::OnRefocusSearch, this, _refocus.GetId());
}

void PinPanelEx::SetDataSource(PinPanelDS* pins, const IomuxIndex* iomux) {
    // Forget the old chip first: its tables may already be gone.
    _pins = nullptr;
    _changed_pins.clear();
    _iomux = nullptr;
    m_toggle_route->Enable(false);
    m_toggle_collision->Enable(false);
    FillGrid();

    _pins = pins;
    _iomux = iomux;
    m_toggle_route->Enable(_pins != nullptr);
    m_toggle_collision->Enable(_pins != nullptr);
    FillGrid();
    // Once per chip, over all its pins: widths that jumped with every
    // keystroke of the search would be hard to read.
    if (_pins) FitColumns();
}

void PinPanelEx::FitColumns() {
    std::vector<int> min_widths(PIN_GRID_COL_COUNT, kFunctionColumnWidth);
    min_widths[PIN_GRID_COL_PIN] = kPinColumnWidth;
    min_widths[PIN_GRID_COL_GPIO] = kGpioColumnWidth;
    fit_grid_columns(m_grid_pin, min_widths);
}

void PinPanelEx::SetDevice(Device* device) { _device = device; }

// A pin's functions with a mux value above 15 have no column and are not shown;
// they still count for the search box, and a board read that finds such a
// value colours nothing (the pin table's cells() leaves them out).
void PinPanelEx::FillGrid() {
    wxGridUpdateLocker batch(m_grid_pin);
    if (int rows = m_grid_pin->GetNumberRows(); rows > 0) m_grid_pin->DeleteRows(0, rows);
    _shown.clear();
    _coloured.clear();
    if (!_pins) return;

    _shown = _pins->view();
    if (_shown.empty()) return;
    _coloured.assign(_shown.size(), {});
    m_grid_pin->AppendRows(static_cast<int>(_shown.size()));
    for (std::size_t k = 0; k < _shown.size(); ++k) {
        const int row = static_cast<int>(k);
        PinCells cells = _pins->cells(_shown[k]);
        m_grid_pin->SetCellValue(row, PIN_GRID_COL_PIN, from_view(cells.pin));
        m_grid_pin->SetCellValue(row, PIN_GRID_COL_GPIO, from_view(cells.gpio));
        for (unsigned mux = 0; mux < PIN_GRID_FUNCTION_COUNT; ++mux) {
            if (!cells.functions[mux].empty())
                m_grid_pin->SetCellValue(row, PIN_GRID_COL_FUNCTION + static_cast<int>(mux), from_view(cells.functions[mux]));
            if (cells.marks[mux] != RouteMark::none)
                ColourCell(row, mux, cells.marks[mux] == RouteMark::collision ? CollisionColour() : RouteColour());
        }
    }
    // New rows carry the column's colour already; a filter keystroke must
    // not pay for a loop over every row when nothing is marked.
    if (!_changed_pins.empty()) ColourChangedPins(false);
    FillOwners();
}

void PinPanelEx::SetClaims(PinClaims claims) {
    _claims = std::move(claims);
    wxGridUpdateLocker batch(m_grid_pin);
    if (_claims.empty() && HasOwnerColumn()) {
        m_grid_pin->DeleteCols(PIN_GRID_COL_OWNER, 1);
    } else if (!_claims.empty() && !HasOwnerColumn()) {
        m_grid_pin->AppendCols(1);
        m_grid_pin->SetColLabelValue(PIN_GRID_COL_OWNER, _label_owner);
        m_grid_pin->SetColSize(PIN_GRID_COL_OWNER, kOwnerColumnWidth);
        // Beside the pin's names, where it is read with them; the function
        // columns keep their indexes.
        m_grid_pin->SetColPos(PIN_GRID_COL_OWNER, PIN_GRID_COL_FUNCTION);
    }
    FillOwners();
    // Driver names are long and few: wide enough for the longest, once per read.
    if (HasOwnerColumn()) {
        m_grid_pin->AutoSizeColumn(PIN_GRID_COL_OWNER, false);
        if (m_grid_pin->GetColSize(PIN_GRID_COL_OWNER) < kOwnerColumnWidth)
            m_grid_pin->SetColSize(PIN_GRID_COL_OWNER, kOwnerColumnWidth);
    }
}

void PinPanelEx::FillOwners() {
    if (!HasOwnerColumn()) return;
    for (int row = 0; row < m_grid_pin->GetNumberRows(); ++row) {
        const PinClaim* claim = _claims.find(from_wx(m_grid_pin->GetCellValue(row, PIN_GRID_COL_GPIO)));
        m_grid_pin->SetCellValue(row, PIN_GRID_COL_OWNER, claim ? to_wx(claim->owner_text()) : wxString());
    }
}

void PinPanelEx::MarkChangedPins(std::vector<std::string> pins) {
    _changed_pins = std::move(pins);
    wxGridUpdateLocker batch(m_grid_pin);
    ColourChangedPins(true);
    m_grid_pin->ForceRefresh();
}

void PinPanelEx::ColourChangedPins(bool reset_others) {
    for (int row = 0; row < m_grid_pin->GetNumberRows(); ++row) {
        const std::string pin = from_wx(m_grid_pin->GetCellValue(row, PIN_GRID_COL_PIN));
        const bool changed = std::find(_changed_pins.begin(), _changed_pins.end(), pin) != _changed_pins.end();
        if (changed || reset_others)
            m_grid_pin->SetCellBackgroundColour(row, PIN_GRID_COL_PIN, changed ? ChangedColour() : NameColour());
    }
}

void PinPanelEx::ColourCell(int row, unsigned mux, const wxColour& colour) {
    m_grid_pin->SetCellBackgroundColour(row, PIN_GRID_COL_FUNCTION + static_cast<int>(mux), colour);
    _coloured[static_cast<std::size_t>(row)][mux] = true;
}

void PinPanelEx::ResetRowColours(int row) {
    auto& coloured = _coloured[static_cast<std::size_t>(row)];
    for (unsigned mux = 0; mux < PIN_GRID_FUNCTION_COUNT; ++mux) {
        if (!coloured[mux]) continue;
        m_grid_pin->SetCellBackgroundColour(row, PIN_GRID_COL_FUNCTION + static_cast<int>(mux), _default_colour);
        coloured[mux] = false;
    }
}

void PinPanelEx::ToggleFilter(std::string_view criterion, bool on) {
    if (!_pins) return;
    try {
        if (on)
            _pins->add_filter(criterion);
        else
            _pins->del_filter(criterion);
        FillGrid();
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
}

void PinPanelEx::OnRouteToggle(wxCommandEvent&) { ToggleFilter(PinPanelDS::FILTER_ROUTED, m_toggle_route->GetValue()); }

void PinPanelEx::OnCollisionToggle(wxCommandEvent&) {
    ToggleFilter(PinPanelDS::FILTER_COLLISION, m_toggle_collision->GetValue());
}

void PinPanelEx::OnSearchText(wxCommandEvent&) {
    if (!_pins) return;
    try {
        _pins->set_filter_text(from_wx(m_search_pin->GetValue()));
        FillGrid();
        ShowFilterProblem();
        // Refilling the grid can take the focus; give it back once the
        // keystroke has been handled. A text that is not a valid pattern
        // leaves the grid empty and the focus where it is.
        if (_pins->filter_text_valid()) _refocus.StartOnce(kRefocusDelayMs);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
}

// A pattern that ran out of its budget leaves the grid empty; the box says
// why, where the user is typing, rather than in a box that takes the focus.
void PinPanelEx::ShowFilterProblem() {
    if (const auto& problem = _pins->filter_problem()) {
        m_search_pin->SetForegroundColour(*wxRED);
        m_search_pin->SetToolTip(fill_in(_msg_filter_stopped, to_wx(*problem)));
    } else if (m_search_pin->GetToolTip()) {
        m_search_pin->SetForegroundColour(wxNullColour);
        m_search_pin->UnsetToolTip();
    }
}

bool PinPanelEx::ShowPin(const std::string& pin) {
    if (!_pins) return false;
    const std::optional<std::size_t> row = _pins->index_of(pin);
    if (!row) return false;
    auto grid_row = [&]() -> int {
        auto at = std::find(_shown.begin(), _shown.end(), *row);
        return at == _shown.end() ? -1 : static_cast<int>(at - _shown.begin());
    };
    try {
        // The search box is changed without its text event: that would hand
        // the focus back to the box, and the user is going to the grid.
        if (grid_row() < 0 && !_pins->filter_text().empty()) {
            m_search_pin->ChangeValue(wxString());
            _pins->set_filter_text("");
            FillGrid();
        }
        if (grid_row() < 0 && !_pins->filters().empty()) {
            for (auto* toggle : {m_toggle_route, m_toggle_collision}) toggle->SetValue(false);
            _pins->del_filter(PinPanelDS::FILTER_ROUTED);
            _pins->del_filter(PinPanelDS::FILTER_COLLISION);
            FillGrid();
        }
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        return false;
    }
    const int at = grid_row();
    if (at < 0) return false;
    m_grid_pin->ClearSelection();
    m_grid_pin->SetGridCursor(at, PIN_GRID_COL_PIN);
    m_grid_pin->SelectRow(at);
    m_grid_pin->MakeCellVisible(at, PIN_GRID_COL_PIN);
    m_grid_pin->SetFocus();
    return true;
}

void PinPanelEx::OnRefocusSearch(wxTimerEvent&) {
    m_search_pin->SetFocus();
    m_search_pin->SetInsertionPointEnd();
}

void PinPanelEx::OnGridLabelLeftClick(wxGridEvent& event) {
    if (!_pins) return;
    const int col = event.GetCol();
    std::string_view key;
    if (col == PIN_GRID_COL_PIN)
        key = PinPanelDS::SORT_PIN;
    else if (col == PIN_GRID_COL_GPIO)
        key = PinPanelDS::SORT_GPIO;
    else
        return;
    try {
        wxString label = m_grid_pin->GetColLabelValue(col);
        if (label.Contains("*")) {
            _pins->del_sort(key);
            label.RemoveLast();
        } else {
            _pins->add_sort(key);
            label += "*";
        }
        m_grid_pin->SetColLabelValue(col, label);
        FillGrid();
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
}

std::vector<RegisterWrite> PinPanelEx::FunctionWrites(const std::string& function) const {
    if (!_pins || !_iomux) return {};
    auto selection = _pins->get_fun_reg_field_value(function);
    if (!selection) return {};
    return _iomux->select_writes(*selection);
}

void PinPanelEx::OnGridCellRightClick(wxGridEvent& event) {
    event.Skip();
    const int row = event.GetRow();
    const int col = event.GetCol();
    if (col < PIN_GRID_COL_FUNCTION || col >= PIN_GRID_COL_COUNT || row < 0) return;
    std::string function = from_wx(m_grid_pin->GetCellValue(row, col));
    if (function.empty()) return;
    try {
        std::vector<RegisterWrite> writes = FunctionWrites(function);
        if (writes.empty()) return;
        post_print_lines(this, command_lines(function, writes));
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
}

void PinPanelEx::OnGridCellLeftDClick(wxGridEvent& event) {
    event.Skip();
    const int row = event.GetRow();
    const int col = event.GetCol();
    if (col < PIN_GRID_COL_FUNCTION || col >= PIN_GRID_COL_COUNT || row < 0 || !_device) return;
    std::string function = from_wx(m_grid_pin->GetCellValue(row, col));
    if (function.empty()) return;

    if (!ask_yes_no(this, fill_in(_msg_set_function, to_wx(function)))) return;
    std::vector<wxString> warnings;
    try {
        std::vector<RegisterWrite> writes = FunctionWrites(function);
        if (writes.empty()) return;
        const std::string what = function + " on " + from_wx(m_grid_pin->GetCellValue(row, PIN_GRID_COL_PIN));
        // The kernel's claims as they are now, not as the last read found them.
        if (_writer && _pins->signals() &&
            !confirm_page_remux(this, lang(), *_device, *_writer, *_pins->signals(), *_iomux, writes,
                                fill_in(_msg_not_written, to_wx(what))))
            return;
        // A failed exchange raises. A device that is no longer connected (the
        // chip was closed and opened again since) sends nothing: that is a
        // failed write too, not a route to colour.
        const std::vector<WriteOutcome> outcomes =
            send_mux_writes(_writer, *_device, writes, "Pin", what, lang(), warnings);
        // The mux value the board kept instead, when it did not take the field.
        std::optional<uint32_t> held;
        if (!outcomes.front().taken()) held = outcomes.front().check.read;
        // The pin table keeps the routes of the last board read: the next
        // refill shows those again.
        wxGridUpdateLocker batch(m_grid_pin);
        ResetRowColours(row);
        const unsigned mux = held ? *held : static_cast<unsigned>(col - PIN_GRID_COL_FUNCTION);
        if (mux < PIN_GRID_FUNCTION_COUNT && !m_grid_pin->GetCellValue(row, PIN_GRID_COL_FUNCTION + mux).empty())
            ColourCell(row, mux, RouteColour());
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, _err_write, e.what());
        return;
    }
    if (!warnings.empty()) show_warning(this, join_lines(warnings));
}

// The routes of the rows shown, from the board's register values: per row the
// first register with a field named after the row's GPIO decides, if its value
// selects one of the row's function cells. A row without an IO Number gets no
// route: its empty name would match the first field of every register and
// report a function the board never selected. Every route found is one route,
// so a board read colours in the route colour only.
void PinPanelEx::UpdateUI(const RegisterValues& values) {
    if (!_pins || !_iomux) return;
    std::vector<std::optional<uint32_t>> found = _pins->apply_board_read(_shown, values, *_iomux);

    wxGridUpdateLocker batch(m_grid_pin);
    for (std::size_t k = 0; k < found.size(); ++k) {
        const int row = static_cast<int>(k);
        ResetRowColours(row);
        if (found[k]) ColourCell(row, *found[k], RouteColour());
    }
}

}  // namespace lumaro
