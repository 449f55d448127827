#pragma once
// The Pin page: every pin of the open chip with its functions by mux value,
// the routed ones coloured, filters, search and sorting, and the `io`
// commands that select a function (printed on a right click, written to the
// board on a double click).
#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <wx/colour.h>
#include <wx/timer.h>

#include "model/chip_doc.h"
#include "model/pin_claims.h"
#include "model/ppr_iomux.h"
#include "model/register_values.h"
#include "ui/form/pin_panel_base.h"
#include "ui/ui_text.h"

namespace lumaro {

class BoardWriter;
class Device;
class PinPanelDS;

// Grid columns: the pin, its GPIO name, then one column per mux value.
enum {
    PIN_GRID_COL_PIN = 0,
    PIN_GRID_COL_GPIO = 1,
    PIN_GRID_COL_FUNCTION = 2,       // mux value 0
    PIN_GRID_FUNCTION_COUNT = 16,    // mux values 0 to 15
    PIN_GRID_COL_COUNT = PIN_GRID_COL_FUNCTION + PIN_GRID_FUNCTION_COUNT,
    // The kernel's claims, while a board read found any: the last column of
    // the grid, shown right after the IO Number.
    PIN_GRID_COL_OWNER = PIN_GRID_COL_COUNT,
};

class PinPanelEx : public PinPanel, protected LanguageChoice {
public:
    PinPanelEx(wxWindow* parent, const std::string& language, const std::filesystem::path& icon_dir);

    // With the open chip's pin table (whose filters, sort keys and routes this
    // page changes) and its IOMUX index the grid shows the table; without a pin
    // table the page is empty and the toggles disabled. Both must outlive the
    // page's use of them: the owner calls this again without them first.
    void SetDataSource(PinPanelDS* pins = nullptr, const IomuxIndex* iomux = nullptr);
    void SetDevice(Device* device);
    // The program's writer: every write is read back and journalled through it.
    void SetWriter(BoardWriter* writer) { _writer = writer; }
    // Routes and colours from the IOMUX register values read from the board.
    void UpdateUI(const RegisterValues& values);
    // The kernel's claims from the same read: the Owner column shows each
    // pin's driver. Empty (a board without them, no board): no Owner column.
    // While a board has shown claims, a re-mux reads them again and asks
    // before taking a claimed pin; until then it costs the board nothing.
    void SetClaims(PinClaims claims);
    const PinClaims& Claims() const { return _claims; }
    bool HasOwnerColumn() const { return m_grid_pin->GetNumberCols() > PIN_GRID_COL_OWNER; }
    // The pin cells of these pins turn orange (their function changed since
    // a board snapshot); every other pin cell loses that mark.
    void MarkChangedPins(std::vector<std::string> pins);
    static wxColour ChangedColour() { return {255, 165, 0}; }
    // Selects the pin's row, scrolled into view, with the grid focused. A row
    // the page's filters hide is shown first: the search text is cleared,
    // then, if that is not enough, the two toggles. False when the pin has no
    // row (no chip, or not a pin of the table).
    bool ShowPin(const std::string& pin);

    // What the tests and the benchmark look at and drive.
    wxGrid* Grid() const { return m_grid_pin; }
    wxSearchCtrl* SearchBox() const { return m_search_pin; }
    wxBitmapToggleButton* RouteToggle() const { return m_toggle_route; }
    wxBitmapToggleButton* CollisionToggle() const { return m_toggle_collision; }
    PinPanelDS* DataSource() const { return _pins; }
    const wxColour& DefaultColour() const { return _default_colour; }

    // Green for a pin's one routed function, red for each of several.
    static wxColour RouteColour() { return {0, 255, 0}; }
    static wxColour CollisionColour() { return {255, 0, 0}; }
    // The background of the pin and IO Number columns.
    static wxColour NameColour() { return {0, 255, 255}; }

protected:
    void OnRouteToggle(wxCommandEvent& event) override;
    void OnCollisionToggle(wxCommandEvent& event) override;
    void OnSearchText(wxCommandEvent& event) override;
    void OnGridLabelLeftClick(wxGridEvent& event) override;
    void OnGridCellRightClick(wxGridEvent& event) override;
    void OnGridCellLeftDClick(wxGridEvent& event) override;

private:
    void SetLanguage();
    void InitializeUI();

    // Deletes every row and fills the grid again from the pin table's view.
    void FillGrid();
    void ShowFilterProblem();
    // Every column as wide as its title and its longest text, never below its start width.
    void FitColumns();
    void ToggleFilter(std::string_view criterion, bool on);
    // Back to the default background in every function column of a grid row.
    void ResetRowColours(int row);
    void ColourCell(int row, unsigned mux, const wxColour& colour);
    void ColourChangedPins(bool reset_others);
    // The writes that select the function (its field, then the companion
    // field); empty when the table lacks the function's register or field.
    std::vector<RegisterWrite> FunctionWrites(const std::string& function) const;
    void FillOwners();
    void OnRefocusSearch(wxTimerEvent& event);

    std::filesystem::path _icon_dir;
    PinPanelDS* _pins = nullptr;
    const IomuxIndex* _iomux = nullptr;
    Device* _device = nullptr;
    BoardWriter* _writer = nullptr;
    PinClaims _claims;

    // The pin table's row shown in each grid row, and which of its function
    // cells carry a colour of their own.
    std::vector<std::size_t> _shown;
    std::vector<std::array<bool, PIN_GRID_FUNCTION_COUNT>> _coloured;
    std::vector<std::string> _changed_pins;

    wxColour _default_colour;
    wxTimer _refocus;

    // Texts chosen by SetLanguage.
    wxString _label_pin;
    wxString _label_gpio;
    wxString _label_owner;
    wxString _msg_not_written;
    wxString _msg_filter_stopped;
    wxString _tip_route;
    wxString _tip_collision;
    wxString _msg_set_function;
    wxString _err_write;
};

}  // namespace lumaro
