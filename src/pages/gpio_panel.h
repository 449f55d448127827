#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <wx/menu.h>

#include "model/gpio_port.h"
#include "model/chip_doc.h"
#include "ui/form/gpio_panel_base.h"
#include "ui/ui_text.h"

namespace lumaro {

class BoardWriter;
class Device;
class OpenChip;
struct PinFunction;

// The GPIO page: one row per GPIO, read from and written to the board, and
// the `io` command search over the chip description.
class GpioPanelEx : public GpioPanel, protected LanguageChoice {
public:
    // Pop-up menu ids; in the class because the Output page uses the same
    // numbers for its own menu.
    enum {
        POPMENU_READ_PORT = 90,
        POPMENU_WRITE_PORT = 91,
        POPMENU_CLEAR = 92,
        POPMENU_LIST_CLEAR = 95,
        POPMENU_LIST_HELP = 96,
    };

    GpioPanelEx(wxWindow* parent, const std::string& language);
    ~GpioPanelEx() override;

    // The open chip's gpio_op_data, or none when no chip is open. Rebuilds the
    // rows and empties the search box and the result box.
    // power_domain: the chip's domains, for what a voltage select reaches and
    // the supply it is checked against; null: neither is shown or checked.
    // chip: the pin that carries each GPIO, shown beside it, and the IOMUX
    // that Read All reads for each GPIO's function; null: neither is shown.
    void SetDataSource(const ChipValue* gpio_op_data = nullptr, const ChipValue* power_domain = nullptr,
                       const OpenChip* chip = nullptr);
    void SetDevice(Device* device);
    // The program's writer: every write is read back and journalled through it.
    void SetWriter(BoardWriter* writer) { _writer = writer; }
    // Empties every cell of the row.
    void ClearRow(int row);
    // The IO Vsel cells of these GPIOs turn red (their domain's voltage does
    // not suit its supply); every other row's cell loses its colour.
    void MarkVselMismatch(const std::vector<std::string>& gpios);
    static wxColour MismatchColour() { return {255, 0, 0}; }
    // Each GPIO's function as a read of the IOMUX decided it (empty where no
    // function of its pin matches the field), from the first pin that carries it.
    void ShowFunctions(const std::vector<PinFunction>& pins);

    // Two columns after the settings: the pin (ball) that carries the GPIO
    // and the function its IOMUX field selects. Shown first, before GPIOmux.
    static constexpr int kColPin = GPIO_GRID_COL_COUNT;
    static constexpr int kColFunction = GPIO_GRID_COL_COUNT + 1;

    // Reads the IOMUX and then every row from the board in a few large
    // batches, behind a progress dialog with a count and Cancel; a cancelled
    // read changes no row and says so on the Output page.
    void OnReadAllClick(wxCommandEvent& event) override;
    void OnReadAllUpdateUI(wxUpdateUIEvent& event);
    // Words per exchange of Read All (0: the usual size); a small chip reads
    // in several batches with a small size, so its count moves.
    void SetReadAllBatchWords(std::size_t words) { _read_all_batch_words = words; }
    void OnReadPort(wxCommandEvent& event);
    void OnWritePort(wxCommandEvent& event);
    void OnClearPort(wxCommandEvent& event);
    void OnListPop(wxCommandEvent& event);
    void OnPopItemUpdateUI(wxUpdateUIEvent& event);
    void OnCellRClick(wxGridEvent& event) override;
    void OnSearchRClick(wxMouseEvent& event) override;
    void OnSearchClick(wxCommandEvent& event) override;

    // The single selected row becomes the menu row; false, with the menu row
    // unchanged, when no row or several rows are selected.
    bool TakeMenuRow();
    int MenuRow() const { return _menu_row; }

    wxGrid* Grid() const { return m_grid_gpio; }
    wxButton* ReadAllButton() const { return m_btn_read_all; }
    wxSearchCtrl* SearchBox() const { return m_search_command; }
    wxTextCtrl* ResultBox() const { return m_text_search_result; }
    wxMenu* GridMenu() const { return _grid_menu.get(); }
    wxMenu* ListMenu() const { return _list_menu.get(); }

private:
    void SetLanguage();
    void InitializeUI();

    GpioRowCells RowCells(int row) const;
    void SetRowCells(int row, const GpioRowCells& cells);
    // The Pin cells, and the Function cells too when functions is true.
    void ShowPins(const std::vector<PinFunction>& pins, bool functions);
    // The board as the read and write steps see it; a device that is gone
    // counts as a failure of the step.
    // Writes that the board did not take add their warning to *warnings
    // and fail their step.
    // refused receives the text of a write refused before it was sent.
    RegisterAccess BoardAccess(std::vector<wxString>* warnings = nullptr, std::shared_ptr<std::string> refused = {});
    // The menu row's GPIO name; empty when there is no chip or no such row.
    std::string MenuRowGpio() const;
    // Hands the lines to the main window for the Output page.
    void PostLines(std::vector<std::string> lines);

    std::string _language;
    // Checks a new voltage select against the domain's supply, read fresh,
    // asking when they disagree; false: the user cancelled, and a line says
    // that nothing was written. An unknown supply gets a line of its own.
    // After a write changed a GPIO's Vsel: the domain's rows and marks follow.
    void VselWritten(const std::string& gpio, const std::string& vsel);
    bool SupplyAllowsVsel(const std::string& gpio, const std::string& vsel, const std::string& shown);

    const ChipValue* _gpio_op_data = nullptr;
    const ChipValue* _power_domain = nullptr;
    const OpenChip* _chip = nullptr;
    Device* _device = nullptr;
    BoardWriter* _writer = nullptr;
    int _menu_row = -1;
    std::size_t _read_all_batch_words = 0;
    std::unique_ptr<wxMenu> _grid_menu;
    std::unique_ptr<wxMenu> _list_menu;

    // Texts chosen by SetLanguage.
    wxString _col_labels[kColFunction + 1];
    wxString _search_hint;
    bool _search_typing = false;  // between a key's press and release in the search box
    wxString _text_read, _text_modify, _text_clear, _text_list_clear, _text_list_help;
    wxString _text_read_all, _msg_reading_all, _msg_read_all_cancelled;
    wxString _msg_read_done, _msg_write_done, _msg_read_part_err, _msg_iomux_failed;
};

}  // namespace lumaro
