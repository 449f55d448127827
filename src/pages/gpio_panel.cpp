/*
 * Shows one grid row per GPIO and moves its settings between the cells and the board.
 * SetDataSource builds the rows from the chip data, and the row label is the key by which later
 * steps find a GPIO. A read or write copies a row's cells out, passes them through the port
 * functions with the access from BoardAccess, puts them back and posts the resulting lines. Menu
 * commands work on the stored menu row, which TakeMenuRow sets before the menu opens. A voltage
 * select is first checked against its supply, and a changed one is copied to the other rows of its
 * domain.
 */
#include "pages/gpio_panel.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "device/batched_reads.h"
#include "device/board_access.h"
#include "device/device.h"
#include "device/every_gpio.h"
#include "device/iomux_read.h"
#include "device/supply_check.h"
#include "model/io_voltage.h"
#include "model/gpio_search.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/write_check.h"
#include "pages/gpio_prop_dlg.h"
#include "ui/column_fit.h"
#include "ui/board_write.h"
#include "ui/user_event.h"
#include "ui/wait_dialog.h"

namespace lumaro {

namespace {

// The settings columns come first by index, then kColPin and kColFunction, hence the 2. The label
// and width tables and _col_labels must keep this length and order.
constexpr int kColumns = GPIO_GRID_COL_COUNT + 2;
// Indexed by column number, not by position on screen: Pin and Function stand last here although
// InitializeUI shows them first.
constexpr TextPair GPIO_COL_LABELS[kColumns] = {
    {"GPIOmux", "GPIO功能"}, {"Pull", "上下拉"},       {"Drive Strength", "驱动强度"}, {"Schmitt", "施密特"},
    {"I/O", "输入输出"},     {"Out Signal", "输出电平"}, {"IO Vsel", "IO电压"},        {"Ext Signal", "端口电平"},
    {"Pin", "引脚"},         {"Function", "当前功能"},
};
constexpr int GPIO_COL_WIDTHS[kColumns] = {100, 80, 80, 80, 80, 80, 80, 80, 50, 120};

constexpr TextPair STR_SEARCH_HINT{"Search io command for gpio,input help to show usage",
                                   "检索gpio命令,输入help查看用法"};
constexpr TextPair POPMENU_READ_PORT_TEXT{"Read", "读取"};
constexpr TextPair POPMENU_WRITE_PORT_TEXT{"Modify", "修改"};
constexpr TextPair POPMENU_CLEAR_TEXT{"Clear", "清空"};
constexpr TextPair POPMENU_LIST_CLEAR_TEXT{"Clear", "清空"};
constexpr TextPair POPMENU_LIST_HELP_TEXT{"Search Help", "搜索使用说明"};
constexpr TextPair MSG_READ_DONE{"Read Done", "读取完成"};
constexpr TextPair MSG_READ_PART_ERR{"Read Done, but some reads failed: see the Output page",
                                     "读取完成,但部分读取失败:请查看输出窗口"};
constexpr TextPair MSG_WRITE_DONE{"Modify Done", "修改完成"};
constexpr TextPair STR_READ_ALL{"Read All", "全部读取"};
constexpr TextPair MSG_READING_ALL{"Reading every GPIO...", "正在读取全部GPIO..."};
constexpr TextPair MSG_READ_ALL_CANCELLED{"Read All cancelled: no row was changed", "全部读取已取消:未改动任何行"};
// The braces are filled by fill_in with the text of the exception when OnReadAllClick reports the
// failure.
constexpr TextPair MSG_IOMUX_FAILED{"Failed to read IOmux: {}", "读取IOmux失败:{}"};
constexpr TextPair STR_NOT_WRITTEN{"not written: the supply speaks against it, nothing of this change was written",
                                   "未写入:与供电不符,本次修改均未写入"};

}  // namespace

GpioPanelEx::GpioPanelEx(wxWindow* parent, const std::string& language)
    : GpioPanel(parent), LanguageChoice(language), _language(language) {
    // The texts must be chosen first, because InitializeUI puts them into labels, the hint and the
    // menus.
    SetLanguage();
    InitializeUI();
}

GpioPanelEx::~GpioPanelEx() = default;

void GpioPanelEx::SetLanguage() {
    for (int c = 0; c < kColumns; ++c) _col_labels[c] = T(GPIO_COL_LABELS[c]);
    _search_hint = T(STR_SEARCH_HINT);
    _text_read = T(POPMENU_READ_PORT_TEXT);
    _text_modify = T(POPMENU_WRITE_PORT_TEXT);
    _text_clear = T(POPMENU_CLEAR_TEXT);
    _text_list_clear = T(POPMENU_LIST_CLEAR_TEXT);
    _text_list_help = T(POPMENU_LIST_HELP_TEXT);
    _msg_read_done = T(MSG_READ_DONE);
    _msg_read_part_err = T(MSG_READ_PART_ERR);
    _msg_write_done = T(MSG_WRITE_DONE);
    _text_read_all = T(STR_READ_ALL);
    _msg_reading_all = T(MSG_READING_ALL);
    _msg_read_all_cancelled = T(MSG_READ_ALL_CANCELLED);
    _msg_iomux_failed = T(MSG_IOMUX_FAILED);
}

void GpioPanelEx::InitializeUI() {
    // Appends just the difference, so columns the base layout already made are counted and not
    // doubled.
    m_grid_gpio->AppendCols(kColumns - m_grid_gpio->GetNumberCols());
    // The pin and its function lead the row: what a user looks for first.
    m_grid_gpio->SetColPos(kColPin, 0);
    // SetColPos changes the place on screen and leaves the column numbers alone, so cells are
    // still addressed by kColPin, kColFunction and the GPIO_GRID_COL values.
    m_grid_gpio->SetColPos(kColFunction, 1);
    for (int c = 0; c < kColumns; ++c) {
        m_grid_gpio->SetColLabelValue(c, _col_labels[c]);
        m_grid_gpio->SetColSize(c, GPIO_COL_WIDTHS[c]);
        // The attribute is reference counted and SetColAttr takes over this reference, so each
        // column needs a new one and nothing here frees it.
        auto* attr = new wxGridCellAttr;
        attr->SetAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
        attr->SetReadOnly(true);
        // "1" draws a ticked box, empty text an empty one.
        if (c == GPIO_GRID_COL_MUX) attr->SetRenderer(new wxGridCellBoolRenderer);
        m_grid_gpio->SetColAttr(c, attr);
    }
    m_grid_gpio->SetSelectionMode(wxGrid::wxGridSelectRows);
    fit_grid_columns(m_grid_gpio, {std::begin(GPIO_COL_WIDTHS), std::end(GPIO_COL_WIDTHS)});
    show_cut_cells_as_tooltips(m_grid_gpio);
    m_search_command->SetDescriptiveText(_search_hint);
    // What the user types starts a new search: the old answer goes. A text
    // set by the program (a chip opened) leaves the box to its caller.
    m_search_command->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        _search_typing = true;
        event.Skip();
    });
    // Together with the key press handler this brackets the text event that a keystroke causes.
    // Skip passes the key on; without it the search box would not receive the character.
    m_search_command->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
        _search_typing = false;
        event.Skip();
    });
    // With the flag false, as when SetDataSource clears the box, the result text is left alone.
    m_search_command->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        if (_search_typing) m_text_search_result->Clear();
        event.Skip();
    });
    m_btn_read_all->SetLabel(_text_read_all);
    m_btn_read_all->Bind(wxEVT_UPDATE_UI, &GpioPanelEx::OnReadAllUpdateUI, this);
    Layout();

    // PopupMenu does not take ownership of a menu, so the page keeps both menus and reuses them
    // for each right click.
    _grid_menu = std::make_unique<wxMenu>();
    _grid_menu->Append(POPMENU_READ_PORT, _text_read);
    _grid_menu->Append(POPMENU_WRITE_PORT, _text_modify);
    _grid_menu->Append(POPMENU_CLEAR, _text_clear);
    _list_menu = std::make_unique<wxMenu>();
    _list_menu->Append(POPMENU_LIST_CLEAR, _text_list_clear);
    _list_menu->Append(POPMENU_LIST_HELP, _text_list_help);

    Bind(wxEVT_MENU, &GpioPanelEx::OnReadPort, this, POPMENU_READ_PORT);
    Bind(wxEVT_MENU, &GpioPanelEx::OnWritePort, this, POPMENU_WRITE_PORT);
    Bind(wxEVT_MENU, &GpioPanelEx::OnClearPort, this, POPMENU_CLEAR);
    // One handler serves the id range 95 to 96 and tells the two commands apart by id.
    Bind(wxEVT_MENU, &GpioPanelEx::OnListPop, this, POPMENU_LIST_CLEAR, POPMENU_LIST_HELP);
    // Covers ids 90 to 92, the grid menu; the result box menu has no update handler here and stays
    // enabled.
    Bind(wxEVT_UPDATE_UI, &GpioPanelEx::OnPopItemUpdateUI, this, POPMENU_READ_PORT, POPMENU_CLEAR);
}

// Keeps the three pointers without copying what they point to, so the data must stay alive until
// the next call replaces them. Called without arguments it leaves an empty page.
void GpioPanelEx::SetDataSource(const ChipValue* gpio_op_data, const ChipValue* power_domain, const OpenChip* chip) {
    _gpio_op_data = gpio_op_data;
    _power_domain = power_domain;
    _chip = chip;
    // The old index belonged to the previous rows. At -1, MenuRowGpio returns an empty name and
    // the read and write commands do nothing.
    _menu_row = -1;
    if (int rows = m_grid_gpio->GetNumberRows(); rows > 0) m_grid_gpio->DeleteRows(0, rows);
    m_text_search_result->Clear();
    m_search_command->Clear();
    if (!_gpio_op_data) return;

    auto members = _gpio_op_data->find("members");
    // Data without a non-empty members array leaves the grid without rows, which also keeps Read
    // All disabled.
    if (members == _gpio_op_data->end() || !members->is_array() || members->empty()) return;
    m_grid_gpio->BeginBatch();
    m_grid_gpio->AppendRows(static_cast<int>(members->size()));
    int row = 0;
    // The label is what later lookups compare with GPIO names. An entry that is not a string is
    // shown as its JSON text.
    for (const ChipValue& name : *members) {
        m_grid_gpio->SetRowLabelValue(row++, to_wx(name.is_string() ? name.get<std::string>() : name.dump()));
    }
    if (_chip) {
        // The chip's pins without a board: each GPIO's pin, no function yet.
        std::vector<PinFunction> pins;
        const PinPanelDS& table = _chip->pins();
        for (std::size_t r = 0; r < table.size(); ++r)
            pins.push_back({table.name(r), table.columns(r)[PinPanelDS::COL_GPIO], std::nullopt});
        ShowPins(pins, false);
    }
    m_grid_gpio->EndBatch();
    fit_grid_columns(m_grid_gpio, {std::begin(GPIO_COL_WIDTHS), std::end(GPIO_COL_WIDTHS)});
}

// Works from the rows towards the pins, so a pin whose GPIO has no row is ignored, and a row
// without a pin gets an empty cell instead of keeping an older value.
void GpioPanelEx::ShowPins(const std::vector<PinFunction>& pins, bool functions) {
    // The keys are views into the strings of pins, which outlives the map; nothing may change pins
    // while the map is in use.
    std::unordered_map<std::string_view, const PinFunction*> first;
    // emplace keeps the entry already there: if balls A1 and B2 both carry one GPIO and A1 comes
    // first, its row shows A1 and the function of A1.
    for (const PinFunction& p : pins) first.emplace(p.gpio, &p);
    m_grid_gpio->BeginBatch();
    for (int row = 0; row < m_grid_gpio->GetNumberRows(); ++row) {
        const std::string gpio = from_wx(m_grid_gpio->GetRowLabelValue(row));
        auto it = first.find(gpio);
        const PinFunction* pin = it == first.end() ? nullptr : it->second;
        m_grid_gpio->SetCellValue(row, kColPin, pin ? to_wx(pin->pin) : wxString());
        if (functions) m_grid_gpio->SetCellValue(row, kColFunction, pin ? to_wx(pin->function.value_or("")) : wxString());
    }
    m_grid_gpio->EndBatch();
}

void GpioPanelEx::ShowFunctions(const std::vector<PinFunction>& pins) {
    ShowPins(pins, true);
    fit_grid_columns(m_grid_gpio, {std::begin(GPIO_COL_WIDTHS), std::end(GPIO_COL_WIDTHS)});
}

void GpioPanelEx::SetDevice(Device* device) { _device = device; }

// An index outside the grid is ignored, which OnClearPort relies on while the menu row is still
// -1. Cell texts go, but a mismatch colour stays until MarkVselMismatch runs again.
void GpioPanelEx::ClearRow(int row) {
    if (row < 0 || row >= m_grid_gpio->GetNumberRows()) return;
    for (int c = 0; c < GPIO_GRID_COL_COUNT; ++c) m_grid_gpio->SetCellValue(row, c, wxString());
    // The pin is the chip's and stays; the function was a reading.
    m_grid_gpio->SetCellValue(row, kColFunction, wxString());
}

// Sets every row on each call, marked or not, so the list must hold all the mismatching GPIOs and
// not just new ones; an empty list removes all marks.
void GpioPanelEx::MarkVselMismatch(const std::vector<std::string>& gpios) {
    for (int row = 0; row < m_grid_gpio->GetNumberRows(); ++row) {
        const std::string gpio = from_wx(m_grid_gpio->GetRowLabelValue(row));
        const bool marked = std::find(gpios.begin(), gpios.end(), gpio) != gpios.end();
        m_grid_gpio->SetCellBackgroundColour(row, GPIO_GRID_COL_VSEL,
                                             marked ? MismatchColour() : m_grid_gpio->GetDefaultCellBackgroundColour());
    }
    // Setting a cell's colour does not repaint it, so one refresh follows the loop.
    m_grid_gpio->ForceRefresh();
}

// Takes the settings columns alone. Pin and Function are not part of GpioRowCells, so a port read
// or write cannot overwrite them through SetRowCells.
GpioRowCells GpioPanelEx::RowCells(int row) const {
    GpioRowCells cells;
    for (int c = 0; c < GPIO_GRID_COL_COUNT; ++c) cells[c] = from_wx(m_grid_gpio->GetCellValue(row, c));
    return cells;
}

void GpioPanelEx::SetRowCells(int row, const GpioRowCells& cells) {
    for (int c = 0; c < GPIO_GRID_COL_COUNT; ++c) {
        wxString text = to_wx(cells[c]);
        // Cells whose text is unchanged are skipped, which spares needless updates when a whole
        // grid is written back.
        if (m_grid_gpio->GetCellValue(row, c) != text) m_grid_gpio->SetCellValue(row, c, text);
    }
}

// The note keeps the bare warnings pointer, so that vector must outlive the returned access and
// its copies; refused is shared and has no such limit. Without warnings the note stays empty, and
// a write not taken still fails its step.
RegisterAccess GpioPanelEx::BoardAccess(std::vector<wxString>* warnings, std::shared_ptr<std::string> refused) {
    // The menu is enabled only while connected, but the board may go away
    // in between: the shared access fails such a step.
    NotTakenNote note;
    if (warnings)
        note = [this, warnings](const WriteIntent& intent, const WriteOutcome& outcome) {
            warnings->push_back(write_warning(lang(), intent, outcome));
        };
    return board_register_access(_device, _writer, "GPIO", std::move(note), NotTaken::fails, std::move(refused));
}

std::string GpioPanelEx::MenuRowGpio() const {
    if (!_gpio_op_data || _menu_row < 0 || _menu_row >= m_grid_gpio->GetNumberRows()) return {};
    return from_wx(m_grid_gpio->GetRowLabelValue(_menu_row));
}

void GpioPanelEx::PostLines(std::vector<std::string> lines) {
    post_print_lines(this, std::move(lines));
}

// Works on a copy of the row's cells and writes them back after the steps, so the grid changes
// once per read.
void GpioPanelEx::OnReadPort(wxCommandEvent&) {
    std::string gpio = MenuRowGpio();
    if (gpio.empty()) return;
    int row = _menu_row;
    GpioRowCells cells = RowCells(row);
    std::vector<std::string> lines;
    try {
        // With a device the batched read is used; without one the plain read runs against an
        // access that has no device.
        lines = _device ? read_gpio_port_batched(*_device, *_gpio_op_data, gpio, BoardAccess(), cells)
                        : read_gpio_port(*_gpio_op_data, gpio, BoardAccess(), cells);
    } catch (const std::exception& e) {
        // Each step handles its own failures; this is only a last guard.
        LOG_DEBUG("{}", e.what());
    }
    SetRowCells(row, cells);
    // Has to be worked out before the next statement moves the lines away.
    bool failed = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return gpio_line_failed(l); });
    PostLines(std::move(lines));
    if (failed)
        show_error(this, _msg_read_part_err);
    else
        show_info(this, _msg_read_done);
}

// Needs chip data, at least one row and a connected device together; losing the connection greys
// the button out at the next update.
void GpioPanelEx::OnReadAllUpdateUI(wxUpdateUIEvent& event) {
    event.Enable(_gpio_op_data && m_grid_gpio->GetNumberRows() > 0 && _device && _device->HasConnected());
}

// Runs in three stages: the rows are copied out, the callback reads the board into local
// variables, and the grid is changed after the progress dialog has returned. Keeping the grid out
// of the callback is what lets a cancel leave each row as it was.
void GpioPanelEx::OnReadAllClick(wxCommandEvent&) {
    if (!_gpio_op_data || !_device) return;
    // Each GPIO starts from what its row shows, as a single Read does.
    std::vector<GpioReading> start;
    for (int row = 0; row < m_grid_gpio->GetNumberRows(); ++row)
        start.push_back({from_wx(m_grid_gpio->GetRowLabelValue(row)), RowCells(row), {}, {}});
    // Taken now because start is moved into the reader later; the progress count runs up to this
    // number of GPIOs.
    const std::size_t total = start.size();
    // Copied by value into the callback, so a SetDevice or SetDataSource call while the dialog is
    // up does not change which objects this read uses.
    Device* device = _device;
    const ChipValue* op = _gpio_op_data;
    const RegisterAccess io = BoardAccess();
    // A size of 0 selects the usual one: after SetReadAllBatchWords(16) the batches use 16 words,
    // after SetReadAllBatchWords(0) they use kEveryGpioBatchWords.
    const std::size_t batch_words = _read_all_batch_words ? _read_all_batch_words : kEveryGpioBatchWords;
    const OpenChip* chip = _chip;
    std::vector<GpioReading> readings;
    std::optional<std::vector<PinFunction>> functions;
    std::string iomux_failure;
    const ProgressOutcome outcome =
        run_with_progress_dialog(this, lang(), _msg_reading_all, total, [&, device, op, chip, batch_words](WaitContext& ctx) {
            // The functions first, read as a whole IOMUX read reads them.
            if (chip) {
                // Has its own try block so that a failed IOMUX read does not keep the GPIO rows
                // from being read. The text is kept and reported after the dialog.
                try {
                    // The first callback discards the text it is given, and the last one passes on
                    // the dialog's Cancel state.
                    const RegisterValues values = read_iomux_registers(
                        *device, chip->iomux_register(), {[](std::string) {}, {}, [&] { return ctx.Cancelled(); }});
                    // Set after a complete read alone, so an empty optional later means no chip, a
                    // cancel or a failure.
                    functions = chip->snapshot({}, values).pins;
                } catch (const IomuxReadStopped&) {
                    // The dialog's outcome says it was cancelled.
                } catch (const std::exception& e) {
                    iomux_failure = e.what();
                }
            }
            try {
                // The callback's return value carries Cancel: false asks the reader to stop after
                // the batch just delivered.
                readings = read_gpio_batches(
                    *device, *op, io, std::move(start),
                    [&](std::span<const GpioReading> batch, std::size_t done, std::size_t all) {
                        // Each batch's lines reach the Output page as it comes.
                        std::vector<std::string> lines;
                        // The lines are copied because the batch is a view of the reader's data,
                        // while the posted call may run later.
                        for (const GpioReading& r : batch) lines.insert(lines.end(), r.lines.begin(), r.lines.end());
                        ctx.Post([this, lines = std::move(lines)]() mutable { PostLines(std::move(lines)); });
                        ctx.ShowCount(done, all);
                        return !ctx.Cancelled();
                    },
                    batch_words);
            } catch (const std::exception& e) {
                // Each step handles its own failures; this is only a last guard.
                LOG_DEBUG("{}", e.what());
            }
            // Reached after a cancel or a caught failure too, since both blocks above handle their
            // exceptions, so the wait ends in these cases as well.
            ctx.End(0);
        });
    // Drops readings and functions together. Lines of batches that had already arrived stay on the
    // Output page.
    if (outcome.cancelled) {
        PostLines({from_wx(_msg_read_all_cancelled)});
        return;
    }
    bool failed = false;
    // wxGrid counts nested batches, so the one inside ShowFunctions does not repaint early; the
    // grid is redrawn at the last EndBatch.
    m_grid_gpio->BeginBatch();
    // Reading i belongs to row i because start was filled in row order. Both limits are needed:
    // readings is empty if the reader threw, and the grid must still have the row.
    for (std::size_t i = 0; i < readings.size() && i < static_cast<std::size_t>(m_grid_gpio->GetNumberRows()); ++i) {
        SetRowCells(static_cast<int>(i), readings[i].cells);
        failed = failed || !readings[i].failure().empty();
    }
    // Without functions and without a failure text, as when no chip was given, the Function cells
    // keep what they show.
    if (functions) ShowFunctions(*functions);
    if (!iomux_failure.empty()) {
        // What was shown is no longer known.
        for (int row = 0; row < m_grid_gpio->GetNumberRows(); ++row) m_grid_gpio->SetCellValue(row, kColFunction, wxString());
        PostLines({from_wx(fill_in(_msg_iomux_failed, to_wx(iomux_failure)))});
        failed = true;
    }
    m_grid_gpio->EndBatch();
    if (failed)
        show_error(this, _msg_read_part_err);
    else
        show_info(this, _msg_read_done);
}

// The order matters: dialog, supply check, write, a second read if something was not taken, then
// the grid. Returning before the write leaves both the board and the row untouched.
void GpioPanelEx::OnWritePort(wxCommandEvent&) {
    std::string gpio = MenuRowGpio();
    if (gpio.empty()) return;
    int row = _menu_row;
    GpioRowCells cells = RowCells(row);
    // Kept apart because the write changes cells, and the old value decides later whether the rest
    // of the domain must follow.
    const std::string vsel_before = cells[GPIO_GRID_COL_VSEL];
    std::vector<std::string> lines;
    std::vector<wxString> warnings;
    // Shared because the access holds its own reference and fills the text while the write steps
    // run.
    auto refused = std::make_shared<std::string>();
    try {
        const std::string reach = _power_domain ? vsel_reach_text(*_power_domain, gpio, lang() == 1) : std::string();
        GpioPropDlgEx dialog(this, _language, gpio, gpio_property_lists(*_gpio_op_data, gpio),
                             gpio_property_texts(cells), reach);
        if (dialog.ShowModal() != wxID_OK) return;
        // Must come before write_gpio_port, which writes the other properties too: a refused
        // voltage has to stop the whole change.
        if (!SupplyAllowsVsel(gpio, dialog.Properties()[GPIO_PROP_VSEL], cells[GPIO_GRID_COL_VSEL])) return;
        lines = write_gpio_port(*_gpio_op_data, gpio, dialog.Properties(), BoardAccess(&warnings, refused), cells);
        // The steps end in their error piece; the reason the write was
        // refused (the journal, the board) goes below them and into the message.
        if (!refused->empty()) {
            // Built like the line in SupplyAllowsVsel: the GPIO name, four spaces, then the text.
            lines.push_back(gpio + "    " + *refused);
            warnings.push_back(to_wx(*refused));
        }
        // The row shows what the board holds, not what was asked of it.
        if (!warnings.empty()) read_gpio_port(*_gpio_op_data, gpio, BoardAccess(), cells);
    } catch (const std::exception& e) {
        // Each step handles its own failures; this is only a last guard.
        LOG_DEBUG("{}", e.what());
    }
    SetRowCells(row, cells);
    // Compares after the second read, not with the request. If the row showed A, B was asked for
    // and the board still reports A, the domain's rows are left alone.
    if (cells[GPIO_GRID_COL_VSEL] != vsel_before) VselWritten(gpio, cells[GPIO_GRID_COL_VSEL]);
    PostLines(std::move(lines));
    if (!warnings.empty())
        show_warning(this, join_lines(warnings));
    else
        show_info(this, _msg_write_done);
}

// Copies the value from the written row to the other rows without reading the board again. It
// stops on an empty value, without domain data or when the GPIO has no domain.
void GpioPanelEx::VselWritten(const std::string& gpio, const std::string& vsel) {
    if (!_power_domain || vsel.empty()) return;
    const std::optional<std::string> domain = gpio_domain(*_power_domain, gpio);
    if (!domain) return;
    // Every GPIO of the domain shares the select: their rows show it too.
    const std::vector<std::string> members = domain_gpios(*_power_domain, *domain);
    for (int row = 0; row < m_grid_gpio->GetNumberRows(); ++row) {
        const std::string name = from_wx(m_grid_gpio->GetRowLabelValue(row));
        if (std::find(members.begin(), members.end(), name) != members.end())
            m_grid_gpio->SetCellValue(row, GPIO_GRID_COL_VSEL, to_wx(vsel));
    }
    // The IO domain page compares it with the supply and marks again.
    post_domain_vsel(this, *domain, vsel);
}

// Returns true when there is nothing to check or nothing to ask, and false just when a question
// was refused; OnWritePort then ends without writing.
bool GpioPanelEx::SupplyAllowsVsel(const std::string& gpio, const std::string& vsel, const std::string& shown) {
    // An empty select or the one already shown is no voltage change, and without a device or
    // domain data there is no supply to compare with.
    if (vsel.empty() || vsel == shown || !_device || !_power_domain) return true;
    // Without both voltage records nothing would be written.
    if (!gpio_has_vsel_records(*_gpio_op_data, gpio)) return true;
    // Gives back two separate results: late is a text to report, question is something the user
    // must agree to. A late text alone does not hold up the write.
    const SupplyCheck supply = check_vsel_supply(*_device, *_power_domain, *_gpio_op_data, gpio, vsel);
    // A line of its own, before the write's lines.
    if (!supply.late.empty()) PostLines({lang() == 1 ? supply.late_cn : supply.late});
    if (!supply.question) return true;
    // Both ways meet in one catch: a normal return from confirm counts as consent, and the page's
    // own question turns a no into the same WriteRefused.
    try {
        // Without the program's writer (a page on its own) the page asks itself.
        if (_writer)
            _writer->confirm(*supply.question);
        else if (!ask_before_write(this, lang(), *supply.question))
            throw WriteRefused(supply.question->text);
        return true;
    } catch (const WriteRefused&) {
        // OnWritePort posts nothing after a refusal, so the reason has to go to the Output page
        // from here.
        PostLines({fmt::format("{}    set vsel as {}    {}", gpio, vsel, from_wx(T(STR_NOT_WRITTEN)))});
        return false;
    }
}

void GpioPanelEx::OnClearPort(wxCommandEvent&) { ClearRow(_menu_row); }

void GpioPanelEx::OnListPop(wxCommandEvent& event) {
    if (event.GetId() == POPMENU_LIST_CLEAR)
        m_text_search_result->Clear();
    else if (event.GetId() == POPMENU_LIST_HELP)
        m_text_search_result->SetValue(to_wx(std::string(HELP_MSG)));
}

// Clear changes grid text alone and works without a board; Read and Modify need a connected
// device.
void GpioPanelEx::OnPopItemUpdateUI(wxUpdateUIEvent& event) {
    if (event.GetId() == POPMENU_CLEAR)
        event.Enable(true);
    else
        event.Enable(_device && _device->HasConnected());
}

// Stores an index, not a name, so MenuRowGpio checks it against the row count again before use.
bool GpioPanelEx::TakeMenuRow() {
    wxArrayInt rows = m_grid_gpio->GetSelectedRows();
    if (rows.size() != 1) return false;
    _menu_row = rows[0];
    return true;
}

void GpioPanelEx::OnCellRClick(wxGridEvent& event) {
    // The commands act on the selected row. A right click on a row that is
    // not selected selects it first, as a user expects of a list.
    int row = event.GetRow();
    // A click inside an existing selection leaves it as it is: with three rows selected and one of
    // them clicked, TakeMenuRow returns false and no menu opens.
    wxArrayInt selected = m_grid_gpio->GetSelectedRows();
    if (row >= 0 && row < m_grid_gpio->GetNumberRows() && selected.Index(row) == wxNOT_FOUND) {
        m_grid_gpio->ClearSelection();
        m_grid_gpio->SelectRow(row);
    }
    if (!TakeMenuRow()) return;
    PopupMenu(_grid_menu.get());
}

// The mouse position is relative to the result box, but PopupMenu expects panel coordinates, so it
// goes through the screen. If the box's client area starts at (10, 300), a click at (5, 7) opens
// the menu at (15, 307).
void GpioPanelEx::OnSearchRClick(wxMouseEvent& event) {
    PopupMenu(_list_menu.get(), ScreenToClient(m_text_search_result->ClientToScreen(event.GetPosition())));
}

// When the search yields no text the box keeps its last answer, just as it does after an
// exception.
void GpioPanelEx::OnSearchClick(wxCommandEvent&) {
    try {
        if (auto text = gpio_search_text(_gpio_op_data, from_wx(m_search_command->GetValue())))
            m_text_search_result->SetValue(to_wx(*text));
    } catch (const std::exception& e) {
        // A record without a member a command needs: keep what the box shows.
        LOG_DEBUG("{}", e.what());
    }
}

}  // namespace lumaro
