// The Pin page in the real window: cells by mux value, route colours, the
// filter toggles, search, label sorting, the printed `io` commands, writing a
// function to the simulated board, and the routes of a board read.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/grid.h>
#include <wx/modalhook.h>
#include <wx/srchctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include "device/adb_device.h"
#include "gui/gui_support.h"
#include "model/ppr.h"
#include "pages/pin_panel.h"
#include "shell/output_panel.h"
#include "support/boardsim_fixture.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

// A small chip made for these tests. Pins in table order:
//   row 0 A1   gpio0_a0(0) uart0_tx_m0(3)
//   row 1 A2   gpio0_a1(0) uart0_rx_m0(2) i2c0_scl(3)
//   row 2 A10  gpio0_a3(0) spi1_clk(1) spi1_csn(2)
//   row 3 B1   gpio0_a2(0) i2c0_sda(1) pwm1(2)             (type 4)
//   row 4 B2   gpio0_b0(0) sdmmc_d0(2) sdmmc_d1(3)        (field with a companion)
//   row 5 C1   gpio0_c0(0) pwm0(1) ghost_out(2) jtag_tck(17)
//              (ghost_out's register is not in the table; jtag_tck has no column)
//   row 6 E2   spi0_mosi(1) spi0_csn0(2)                  (no IO Number)
//   row 7 E1   spi0_miso(1) spi0_clk(3)                    (no IO Number)
// and a pin of type 2 (F1) that gets no row.
constexpr const char* kChip = R"({
    "chip": "HVT200",
    "pin": {
        "A1": {"type": 0, "name": "gpio0_a0/uart0_tx_m0"},
        "A2": {"type": 0, "name": "gpio0_a1/uart0_rx_m0/i2c0_scl"},
        "A10": {"type": 0, "name": "gpio0_a3/spi1_clk/spi1_csn"},
        "B1": {"type": 4, "name": "gpio0_a2/i2c0_sda/pwm1"},
        "B2": {"type": 0, "name": "gpio0_b0/sdmmc_d0/sdmmc_d1"},
        "C1": {"type": 0, "name": "gpio0_c0/pwm0/ghost_out/jtag_tck"},
        "E2": {"type": 0, "name": "spi0_mosi/spi0_csn0"},
        "E1": {"type": 0, "name": "spi0_miso/spi0_clk"},
        "F1": {"type": 2, "name": "gpio0_d0"}
    },
    "ip": {
        "GPIO0": {
            "map": {
                "gpio0_a0": ["A1", "gpio0a0", "io", "0,4,0", "GRF_GPIO0A_IOMUX_L", "gpio0a0_sel"],
                "gpio0_a1": ["A2", "gpio0a1", "io", "4,4,0", "GRF_GPIO0A_IOMUX_L", "gpio0a1_sel"],
                "gpio0_a2": ["B1", "gpio0a2", "io", "8,4,0", "GRF_GPIO0A_IOMUX_L", "gpio0a2_sel"],
                "gpio0_a3": ["A10", "gpio0a3", "io", "12,4,0", "GRF_GPIO0A_IOMUX_L", "gpio0a3_sel"],
                "gpio0_b0": ["B2", "gpio0b0", "io", "0,4,0", "GRF_GPIO0B_IOMUX_L", "gpio0b0_sel"],
                "gpio0_c0": ["C1", "gpio0c0", "io", "0,5,0", "GRF_GPIO0C_IOMUX", "gpio0c0_sel"],
                "gpio0_d0": ["F1", "gpio0d0", "io", "0,4,0", "GRF_GPIO0C_IOMUX", ""]
            },
            "mode": [],
            "signal": ["gpio0_a0", "gpio0_a1", "gpio0_a2", "gpio0_a3", "gpio0_b0", "gpio0_c0"]
        },
        "UART0": {
            "map": {
                "uart0_tx_m0": ["A1", "gpio0a0", "o", "0,4,3", "GRF_GPIO0A_IOMUX_L", "gpio0a0_sel"],
                "uart0_rx_m0": ["A2", "gpio0a1", "i", "4,4,2", "GRF_GPIO0A_IOMUX_L", "gpio0a1_sel"]
            },
            "mode": ["M0"],
            "signal": ["uart0_tx_m0", "uart0_rx_m0"]
        },
        "I2C0": {
            "map": {
                "i2c0_scl": ["A2", "gpio0a1", "io", "4,4,3", "GRF_GPIO0A_IOMUX_L", "gpio0a1_sel"],
                "i2c0_sda": ["B1", "gpio0a2", "io", "8,4,1", "GRF_GPIO0A_IOMUX_L", "gpio0a2_sel"]
            },
            "mode": [],
            "signal": ["i2c0_scl", "i2c0_sda"]
        },
        "SPI1": {
            "map": {
                "spi1_clk": ["A10", "gpio0a3", "o", "12,4,1", "GRF_GPIO0A_IOMUX_L", "gpio0a3_sel"],
                "spi1_csn": ["A10", "gpio0a3", "o", "12,4,2", "GRF_GPIO0A_IOMUX_L", "gpio0a3_sel"]
            },
            "mode": [],
            "signal": ["spi1_clk", "spi1_csn"]
        },
        "PWM": {
            "map": {
                "pwm0": ["C1", "gpio0c0", "o", "0,5,1", "GRF_GPIO0C_IOMUX", "gpio0c0_sel"],
                "pwm1": ["B1", "gpio0a2", "o", "8,4,2", "GRF_GPIO0A_IOMUX_L", "gpio0a2_sel"]
            },
            "mode": [],
            "signal": ["pwm0", "pwm1"]
        },
        "SDMMC": {
            "map": {
                "sdmmc_d0": ["B2", "gpio0b0", "io", "0,4,2", "GRF_GPIO0B_IOMUX_L", "gpio0b0_sel"],
                "sdmmc_d1": ["B2", "gpio0b0", "io", "0,4,3", "GRF_GPIO0B_IOMUX_L", "gpio0b0_sel"]
            },
            "mode": [],
            "signal": ["sdmmc_d0", "sdmmc_d1"]
        },
        "GHOST": {
            "map": {"ghost_out": ["C1", "gpio0c0", "o", "0,4,2", "GRF_NOT_THERE", "ghost_sel"]},
            "mode": [],
            "signal": ["ghost_out"]
        },
        "JTAG": {
            "map": {"jtag_tck": ["C1", "gpio0c0", "i", "0,5,17", "GRF_GPIO0C_IOMUX", "gpio0c0_sel"]},
            "mode": [],
            "signal": ["jtag_tck"]
        },
        "SPI0": {
            "map": {
                "spi0_clk": ["E1", "", "o", "0,4,3", "GRF_SPI_IOMUX", "spi_clk_sel"],
                "spi0_miso": ["E1", "", "i", "0,4,1", "GRF_SPI_IOMUX", "spi_clk_sel"],
                "spi0_mosi": ["E2", "", "o", "4,4,1", "GRF_SPI_IOMUX", "spi_mosi_sel"],
                "spi0_csn0": ["E2", "", "o", "4,4,2", "GRF_SPI_IOMUX", "spi_mosi_sel"]
            },
            "mode": [],
            "signal": ["spi0_clk", "spi0_miso", "spi0_mosi", "spi0_csn0"]
        }
    },
    "iomux_register": {
        "GRF_GPIO0A_IOMUX_L": {
            "address": 4250894336,
            "fields": ["gpio0a0_sel", "gpio0a1_sel", "gpio0a2_sel", "gpio0a3_sel"],
            "gpio0a0_sel": [0, 4], "gpio0a1_sel": [4, 4], "gpio0a2_sel": [8, 4], "gpio0a3_sel": [12, 4]
        },
        "GRF_GPIO0B_IOMUX_L": {"address": 4250894344, "fields": ["gpio0b0_sel"], "gpio0b0_sel": [0, 4]},
        "GRF_GPIO0B_IOMUX_L2": {"address": 4250894348, "fields": ["gpio0b0_sel2"], "gpio0b0_sel2": [4, 4]},
        "GRF_GPIO0C_IOMUX": {"address": 4250894352, "fields": ["gpio0c0_sel"], "gpio0c0_sel": [0, 5]},
        "GRF_SPI_IOMUX": {
            "address": 4250894384,
            "fields": ["spi_clk_sel", "spi_mosi_sel"],
            "spi_clk_sel": [0, 4], "spi_mosi_sel": [4, 4]
        }
    },
    "power_domain": {
        "vccio_key": ["vccio1"],
        "pmuio_key": ["pmuio1"],
        "vccio1": {"gpio": ["gpio0a0", "gpio0a1", "gpio0a3", "gpio0b0", "gpio0c0"], "default": "1.8V/3.3V"},
        "pmuio1": {"gpio": ["gpio0a2"], "default": "3.3V"}
    },
    "gpio_op_data": {
        "members": ["gpio0a0", "gpio0a1", "gpio0a2", "gpio0a3", "gpio0b0", "gpio0c0"],
        "set_gpio": {},
        "pull_gpio": {},
        "ds_gpio": {},
        "schmitt_gpio": {},
        "ddr_gpio": {},
        "dr_gpio": {},
        "input_gpio": {},
        "gpio_read": {}
    },
    "ip_mode_sel": {"auto": true, "config": {"UART0": {"all": ["M0"]}}}
})";

constexpr uint32_t kRegA = 0xfd5f8000;   // GRF_GPIO0A_IOMUX_L
constexpr uint32_t kRegB = 0xfd5f8008;   // GRF_GPIO0B_IOMUX_L
constexpr uint32_t kRegB2 = 0xfd5f800c;  // its companion

enum Row { A1, A2, A10, B1, B2, C1, E2, E1 };
constexpr int F = PIN_GRID_COL_FUNCTION;  // grid column of mux value 0

// Runs the code and fails the test if it shows any dialog (which is then
// cancelled instead of waiting for a user).
class NoDialog : public wxModalDialogHook {
public:
    NoDialog() { Register(); }

protected:
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "unexpected dialog: " << dialog->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
};

template <typename Code>
void without_dialog(Code code) {
    NoDialog hook;
    code();
}

class PinPage : public FrameFixture {
protected:
    // A window with the test chip among the chips, opened.
    void OpenTestChip(const std::string& language = "eng", bool verify_writes = true) {
        Json config = default_config(language);
        config["VERIFY_WRITES"] = verify_writes;
        _dir = std::make_unique<ProgramDir>(config);
        auto json = _dir->path() / "HVT200.json";
        std::ofstream(json) << kChip;
        _dir->AddChip(json);
        _frame = new MainFrame(nullptr, _dir->path());
        _frame->Show();
        pump(100);
        _page = Page();
        OpenChip("HVT200");
    }

    PinPanelEx* Page() const {
        return _frame->FindPage<PinPanelEx>(_frame->DebugNotebook(), _frame->Text(MENU_VIEW_PIN_TEXT));
    }
    wxGrid* Grid() const { return _page->Grid(); }
    const ChipValue& Iomux(const std::string& chip = "HVT200") const {
        return _frame->Chips().find(chip)->at("iomux_register");
    }

    std::vector<std::string> PinColumn() const {
        std::vector<std::string> pins;
        for (int r = 0; r < Grid()->GetNumberRows(); ++r) pins.push_back(Grid()->GetCellValue(r, 0).utf8_string());
        return pins;
    }
    std::string Cell(int row, int col) const { return Grid()->GetCellValue(row, col).utf8_string(); }
    wxColour Colour(int row, int col) const { return Grid()->GetCellBackgroundColour(row, col); }

    // The function columns of a row that carry a colour other than the default.
    std::vector<std::pair<int, wxColour>> ColouredCells(int row) const {
        std::vector<std::pair<int, wxColour>> out;
        for (int c = F; c < PIN_GRID_COL_COUNT; ++c)
            if (Colour(row, c) != _page->DefaultColour()) out.emplace_back(c, Colour(row, c));
        return out;
    }

    void Press(wxBitmapToggleButton* button, bool down) {
        button->SetValue(down);
        wxCommandEvent event(wxEVT_TOGGLEBUTTON, button->GetId());
        event.SetEventObject(button);
        event.SetInt(down);
        button->GetEventHandler()->ProcessEvent(event);
    }
    void GridEvent(wxEventType type, int row, int col) {
        wxGridEvent event(Grid()->GetId(), type, Grid(), row, col);
        Grid()->GetEventHandler()->ProcessEvent(event);
    }
    void ClickLabel(int col) { GridEvent(wxEVT_GRID_LABEL_LEFT_CLICK, -1, col); }
    void RightClick(int row, int col) { GridEvent(wxEVT_GRID_CELL_RIGHT_CLICK, row, col); }
    void DoubleClick(int row, int col) { GridEvent(wxEVT_GRID_CELL_LEFT_DCLICK, row, col); }
    void Search(const std::string& text) {
        _page->SearchBox()->SetValue(wxString::FromUTF8(text));
        pump(30);
    }

    // The lines the last right click put at the top of the Output page.
    std::vector<std::string> TopLines(size_t n) const {
        auto lines = _frame->Output()->Lines();
        lines.resize(std::min(n, lines.size()));
        return lines;
    }

    PinPanelEx* _page = nullptr;
};

// The green of one route, the red of a collision.
const wxColour kGreen(0, 255, 0);
const wxColour kRed(255, 0, 0);
const wxColour kCyan(0, 255, 255);

}  // namespace

TEST_F(PinPage, ColumnsLabelsAndLookInBothLanguages) {
    struct Case {
        const char* language;
        const char* pin;
        const char* gpio;
        const char* tip_route;
        const char* tip_collision;
    } cases[] = {
        {"eng", "Pin", "IO Number", "Show Routed Pins", "Show Collision Pins"},
        {"cn", "引脚", "IO编号", "显示功能已选的引脚", "显示有冲突的引脚"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Open(default_config(c.language));
        _page = Page();
        wxGrid* grid = Grid();
        ASSERT_EQ(grid->GetNumberCols(), 18);
        EXPECT_EQ(grid->GetNumberRows(), 0);
        EXPECT_EQ(grid->GetColLabelValue(0).utf8_string(), c.pin);
        EXPECT_EQ(grid->GetColLabelValue(1).utf8_string(), c.gpio);
        // The start widths, or a title's own width where it needs more: no
        // title is cut before a chip is open.
        const int starts[] = {50, 80};
        for (int col = 0; col < grid->GetNumberCols(); ++col) {
            SCOPED_TRACE(col);
            if (col >= F) {
                EXPECT_EQ(grid->GetColLabelValue(col), wxString::Format("Function %d", col - F));
            }
            const int start = col < F ? starts[col] : 100;
            const int title = text_width(grid, grid->GetLabelFont(), grid->GetColLabelValue(col));
            EXPECT_GE(grid->GetColSize(col), start);
            EXPECT_GT(grid->GetColSize(col), title);
            if (title + 20 < start) {
                EXPECT_EQ(grid->GetColSize(col), start);  // room enough: the start width stays
            }
        }
        EXPECT_EQ(grid->GetColLabelSize(), 30);
        EXPECT_EQ(grid->GetRowLabelSize(), 0);
        EXPECT_FALSE(grid->IsEditable());
        EXPECT_FALSE(grid->CanDragColMove());
        EXPECT_TRUE(grid->CanDragColSize(0));
        EXPECT_EQ(grid->GetSelectionMode(), wxGrid::wxGridSelectRows);
        EXPECT_EQ(_page->RouteToggle()->GetToolTipText().utf8_string(), c.tip_route);
        EXPECT_EQ(_page->CollisionToggle()->GetToolTipText().utf8_string(), c.tip_collision);
        EXPECT_TRUE(_page->RouteToggle()->GetBitmap().IsOk());
        EXPECT_TRUE(_page->CollisionToggle()->GetBitmap().IsOk());
        EXPECT_FALSE(_page->RouteToggle()->IsEnabled());
        EXPECT_FALSE(_page->CollisionToggle()->IsEnabled());
        EXPECT_TRUE(_page->SearchBox()->IsEnabled());
        TearDown();
    }
}

TEST_F(PinPage, FunctionsStandInTheColumnOfTheirMuxValue) {
    OpenTestChip();
    EXPECT_EQ(PinColumn(), (std::vector<std::string>{"A1", "A2", "A10", "B1", "B2", "C1", "E2", "E1"}));

    struct Case {
        Row row;
        const char* gpio;
        std::vector<std::string> functions;  // by mux value 0..15, "" for empty cells
    } cases[] = {
        {A1, "gpio0a0", {"gpio0_a0", "", "", "uart0_tx_m0"}},
        {A2, "gpio0a1", {"gpio0_a1", "", "uart0_rx_m0", "i2c0_scl"}},
        {B1, "gpio0a2", {"gpio0_a2", "i2c0_sda", "pwm1"}},
        // jtag_tck selects mux value 17: no column shows it.
        {C1, "gpio0c0", {"gpio0_c0", "pwm0", "ghost_out"}},
        {E1, "", {"", "spi0_miso", "", "spi0_clk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(Cell(c.row, 1), c.gpio);
        for (int mux = 0; mux < 16; ++mux) {
            std::string expected = mux < static_cast<int>(c.functions.size()) ? c.functions[mux] : "";
            EXPECT_EQ(Cell(c.row, F + mux), expected) << "mux " << mux;
            EXPECT_EQ(Colour(c.row, F + mux), _page->DefaultColour()) << "mux " << mux;
        }
        EXPECT_EQ(Colour(c.row, 0), kCyan);
        EXPECT_EQ(Colour(c.row, 1), kCyan);
    }
    EXPECT_TRUE(_page->RouteToggle()->IsEnabled());
    EXPECT_TRUE(_page->CollisionToggle()->IsEnabled());

    // A function above mux value 15 still counts for the search: C1 has three
    // peripheral functions, one of them jtag_tck.
    Search("jtag");
    EXPECT_EQ(PinColumn(), std::vector<std::string>{"C1"});
}

TEST_F(PinPage, CutCellShowsItsTextAsToolTip) {
    OpenTestChip();
    wxGrid* grid = Grid();
    for (int col = 0; col < grid->GetNumberCols(); ++col)
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            EXPECT_GT(grid->GetColSize(col), text_width(grid, grid->GetDefaultCellFont(), grid->GetCellValue(row, col)));

    // The user narrows a function column; resting the real pointer on a
    // cell that no longer fits shows its whole text, one that fits shows none.
    grid->SetColSize(F + 3, 20);
    grid->ForceRefresh();
    pump();
    auto hover = [&](int row, int col) {
        wxRect cell = grid->CellToRect(row, col);
        wxPoint at = grid->GetGridWindow()->ClientToScreen(grid->CalcScrolledPosition(cell.GetPosition()) +
                                                           wxPoint(4, cell.height / 2));
        wxUIActionSimulator input;
        input.MouseMove(at);
        pump(200);
        return grid->GetGridWindow()->GetToolTipText().utf8_string();
    };
    EXPECT_EQ(hover(A1, F + 3), "uart0_tx_m0");
    EXPECT_EQ(hover(A1, F + 0), "");
}

TEST_F(PinPage, RouteColoursAndBothToggles) {
    OpenTestChip();
    PinPanelDS* pins = _page->DataSource();
    ASSERT_NE(pins, nullptr);
    pins->add_route("A1", "uart0_tx_m0");
    pins->add_route("B1", "gpio0_a2");
    pins->add_route("B1", "i2c0_sda");

    Press(_page->RouteToggle(), true);
    ASSERT_EQ(PinColumn(), (std::vector<std::string>{"A1", "B1"}));
    EXPECT_EQ(ColouredCells(0), (std::vector<std::pair<int, wxColour>>{{F + 3, kGreen}}));
    EXPECT_EQ(ColouredCells(1), (std::vector<std::pair<int, wxColour>>{{F + 0, kRed}, {F + 1, kRed}}));

    Press(_page->CollisionToggle(), true);
    EXPECT_EQ(PinColumn(), std::vector<std::string>{"B1"});
    Press(_page->RouteToggle(), false);
    EXPECT_EQ(PinColumn(), std::vector<std::string>{"B1"});
    Press(_page->CollisionToggle(), false);
    ASSERT_EQ(PinColumn().size(), 8u);
    // The rows now below the former ones carry no colour of theirs.
    EXPECT_TRUE(ColouredCells(A2).empty());
    EXPECT_EQ(ColouredCells(A1), (std::vector<std::pair<int, wxColour>>{{F + 3, kGreen}}));
    EXPECT_EQ(ColouredCells(B1).size(), 2u);
    EXPECT_TRUE(ColouredCells(A10).empty());

    // Closing the chip empties the page and disables the toggles; the toggles'
    // state and the search text stay as the user left them.
    Press(_page->RouteToggle(), true);
    Search("uart");
    Command(MENU_PRJ_CLOSE);
    EXPECT_EQ(Grid()->GetNumberRows(), 0);
    EXPECT_FALSE(_page->RouteToggle()->IsEnabled());
    EXPECT_FALSE(_page->CollisionToggle()->IsEnabled());
    EXPECT_TRUE(_page->RouteToggle()->GetValue());
    EXPECT_EQ(_page->SearchBox()->GetValue(), "uart");
    // Without a pin table toggles and text do nothing.
    Press(_page->RouteToggle(), false);
    Search("gpio");
    EXPECT_EQ(Grid()->GetNumberRows(), 0);

    // A new pin table starts without filters.
    OpenChip("HVT200");
    EXPECT_EQ(PinColumn().size(), 8u);
}

TEST_F(PinPage, SearchFiltersAndGivesTheFocusBack) {
    OpenTestChip();
    struct Case {
        const char* text;
        std::vector<std::string> pins;
    } cases[] = {
        {"uart", {"A2"}},                   // A1 has one peripheral function only
        {"GPIO0_A", {"A1", "A2", "A10", "B1"}},  // at the start of the GPIO function, any case
        {"gpio", {"A1", "A2", "A10", "B1", "B2", "C1"}},
        {"spi0|pwm", {"B1", "C1", "E2", "E1"}},
        {"", {"A1", "A2", "A10", "B1", "B2", "C1", "E2", "E1"}},
    };
    for (const auto& c : cases) {
        Grid()->SetFocus();
        Search(c.text);
        EXPECT_EQ(PinColumn(), c.pins) << c.text;
    }

    // The focus comes back to the search box, the insertion point at the end.
    Grid()->SetFocus();
    pump(30);
    _page->SearchBox()->SetValue("i2c");
    _page->SearchBox()->SetInsertionPoint(0);
    Grid()->SetFocus();
    pump(100);
    wxWindow* focus = wxWindow::FindFocus();
    EXPECT_TRUE(focus == _page->SearchBox() || (focus && focus->GetParent() == _page->SearchBox()));
    EXPECT_EQ(_page->SearchBox()->GetInsertionPoint(), 3);
    EXPECT_EQ(PinColumn(), (std::vector<std::string>{"A2", "B1"}));

    // Not a valid pattern: no rows, until the text changes.
    Search("uart(");
    EXPECT_EQ(Grid()->GetNumberRows(), 0);
    Search("uart");
    EXPECT_EQ(PinColumn(), std::vector<std::string>{"A2"});
}

TEST_F(PinPage, LabelClicksSwitchSortKeys) {
    OpenTestChip();
    const std::vector<std::string> table_order{"A1", "A2", "A10", "B1", "B2", "C1", "E2", "E1"};

    ClickLabel(0);
    EXPECT_EQ(Grid()->GetColLabelValue(0), "Pin*");
    EXPECT_EQ(PinColumn(), (std::vector<std::string>{"A1", "A10", "A2", "B1", "B2", "C1", "E1", "E2"}));
    ClickLabel(0);
    EXPECT_EQ(Grid()->GetColLabelValue(0), "Pin");
    EXPECT_EQ(PinColumn(), table_order);

    // Empty IO Numbers first; equal keys keep the table order.
    ClickLabel(1);
    EXPECT_EQ(Grid()->GetColLabelValue(1), "IO Number*");
    EXPECT_EQ(PinColumn(), (std::vector<std::string>{"E2", "E1", "A1", "A2", "B1", "A10", "B2", "C1"}));
    // Then the pin name decides among equal IO Numbers.
    ClickLabel(0);
    EXPECT_EQ(Grid()->GetColLabelValue(0), "Pin*");
    EXPECT_EQ(Grid()->GetColLabelValue(1), "IO Number*");
    EXPECT_EQ(PinColumn(), (std::vector<std::string>{"E1", "E2", "A1", "A2", "B1", "A10", "B2", "C1"}));
    EXPECT_EQ(_page->DataSource()->sort_keys(), (std::vector<std::string>{"gpio", "pin"}));

    // Other labels do nothing.
    ClickLabel(F + 2);
    EXPECT_EQ(Grid()->GetColLabelValue(F + 2), "Function 2");
    EXPECT_EQ(_page->DataSource()->sort_keys().size(), 2u);

    // Without a pin table a click changes nothing; the marks outlive the chip.
    Command(MENU_PRJ_CLOSE);
    ClickLabel(0);
    EXPECT_EQ(Grid()->GetColLabelValue(0), "Pin*");
}

TEST_F(PinPage, RightClickPrintsTheCommandsOfTheFunction) {
    OpenTestChip();
    struct Case {
        Row row;
        int mux;
        std::vector<std::string> lines;
    } cases[] = {
        // Offset 4, width 4, value 2: the mask in bits 20-23, the value in bits 4-7.
        {A2, 2, {"set uart0_rx_m0 command:", "io -4 0xfd5f8000 0xf00020\n"}},
        // A five-bit field.
        {C1, 0, {"set gpio0_c0 command:", "io -4 0xfd5f8010 0x1f0000\n"}},
        // With a companion field: 8 at its offset 4 in the companion register.
        {B2, 2, {"set sdmmc_d0 command:", "io -4 0xfd5f8008 0xf0002\n", "io -4 0xfd5f800c 0xf00080\n"}},
    };
    for (const auto& c : cases) {
        without_dialog([&] { RightClick(c.row, F + c.mux); });
        pump(30);
        EXPECT_EQ(TopLines(c.lines.size()), c.lines);
    }

    long before = _frame->Output()->Count();
    struct Quiet {
        Row row;
        int col;
        const char* why;
    } quiet[] = {
        {A1, 0, "pin name"},
        {A1, 1, "IO Number"},
        {A1, F + 1, "empty function cell"},
        {C1, F + 2, "register not in the table"},
    };
    for (const auto& q : quiet) RightClick(q.row, q.col);
    pump(30);
    EXPECT_EQ(_frame->Output()->Count(), before);
}

TEST_F(PinPage, DoubleClickNeedsADevice) {
    OpenTestChip();
    without_dialog([&] { DoubleClick(A1, F + 3); });
    EXPECT_TRUE(ColouredCells(A1).empty());
}

TEST_F(PinPage, DoubleClickWritesTheFunctionToTheBoard) {
    Json profile = BoardSim::default_profile();
    profile["registers"] = {{"0xfd5f8000", "0x12345678"}, {"0xfd5f8008", "0x00000000"}, {"0xfd5f800c", "0x00000000"}};
    profile["mask_registers"] = {"0xfd5f8000", "0xfd5f8008", "0xfd5f800c"};
    BoardSim sim(profile);
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));

    OpenTestChip();
    _page->SetDevice(&device);
    // A board read routed A1 to its GPIO.
    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0);
    _page->UpdateUI(values);
    ASSERT_EQ(ColouredCells(A1), (std::vector<std::pair<int, wxColour>>{{F + 0, kGreen}}));

    // No: nothing is written, nothing changes.
    wxTEST_DIALOG(DoubleClick(A1, F + 3), expect_question("Would you like to set uart0_tx_m0?", false));
    EXPECT_EQ(device.IoRead(kRegA), 0x12345678);
    EXPECT_EQ(ColouredCells(A1), (std::vector<std::pair<int, wxColour>>{{F + 0, kGreen}}));

    // Yes: only the field changes on the board; the clicked cell alone is green.
    wxTEST_DIALOG(DoubleClick(A1, F + 3), expect_question("Would you like to set uart0_tx_m0?", true));
    EXPECT_EQ(device.IoRead(kRegA), 0x12345673);
    EXPECT_EQ(sim.read_register(kRegA), 0x12345673u);
    EXPECT_EQ(ColouredCells(A1), (std::vector<std::pair<int, wxColour>>{{F + 3, kGreen}}));

    // The companion field gets 8.
    wxTEST_DIALOG(DoubleClick(B2, F + 2), expect_question("Would you like to set sdmmc_d0?", true));
    EXPECT_EQ(device.IoRead(kRegB), 0x2);
    EXPECT_EQ(device.IoRead(kRegB2), 0x80);

    // A function whose register the table lacks: asked, then nothing.
    wxTEST_DIALOG(DoubleClick(C1, F + 2), expect_question("Would you like to set ghost_out?", true));
    EXPECT_TRUE(ColouredCells(C1).empty());

    // The pin table keeps the routes of the board read: a refill shows them.
    EXPECT_EQ(*_page->DataSource()->get_property("A1", "to"), "gpio0_a0");
    Press(_page->RouteToggle(), true);
    Press(_page->RouteToggle(), false);
    EXPECT_EQ(ColouredCells(A1), (std::vector<std::pair<int, wxColour>>{{F + 0, kGreen}}));
    EXPECT_TRUE(ColouredCells(B2).empty());
    _page->SetDevice(nullptr);
}

TEST_F(PinPage, FailedWriteShowsTheErrorAndKeepsTheColours) {
    Json profile = BoardSim::default_profile();
    // Connecting runs one command, and each re-mux reads the kernel's claims first.
    profile["faults"]["die_after_commands"] = 3;
    BoardSim sim(profile);
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));

    // Counted in commands: no read-back after each write.
    OpenTestChip("cn", false);
    _page->SetDevice(&device);
    // The second command ends the board's shell: that write waits for the
    // board's answer, so it fails at once.
    wxTEST_DIALOG(DoubleClick(A2, F + 2), expect_question(wxString::FromUTF8("确定要设置uart0_rx_m0?"), true));
    wxTEST_DIALOG(DoubleClick(A2, F + 3), expect_question(wxString::FromUTF8("确定要设置i2c0_scl?"), true),
                  expect_error(wxString::FromUTF8("写入IOmux失败")));
    RegisterValues values;
    values.set("GRF_GPIO0A_IOMUX_L", 0);
    _page->UpdateUI(values);
    wxTEST_DIALOG(DoubleClick(A1, F + 3), expect_question(wxString::FromUTF8("确定要设置uart0_tx_m0?"), true),
                  expect_error(wxString::FromUTF8("写入IOmux失败")));
    EXPECT_EQ(ColouredCells(A1), (std::vector<std::pair<int, wxColour>>{{F + 0, kGreen}}));
    _page->SetDevice(nullptr);
}

TEST_F(PinPage, WriteThroughADisconnectedDeviceFails) {
    // Closing a chip disconnects the device; a page may still hold it.
    BoardSim sim;
    AdbDevice device(sim.program_dir());
    OpenTestChip();
    _page->SetDevice(&device);
    // The message says what failed, the detail why.
    wxTEST_DIALOG(DoubleClick(A1, F + 3), expect_question("Would you like to set uart0_tx_m0?", true),
                  expect_error("Write IOmux failed").WithDetail("the device is not connected"));
    EXPECT_TRUE(ColouredCells(A1).empty());
    _page->SetDevice(nullptr);
}

TEST_F(PinPage, BoardReadRoutesTheRowsShown) {
    OpenTestChip();
    PinPanelDS* pins = _page->DataSource();
    // A collision from before the read goes away with it.
    pins->add_route("B1", "gpio0_a2");
    pins->add_route("B1", "i2c0_sda");
    Press(_page->RouteToggle(), true);
    Press(_page->RouteToggle(), false);
    ASSERT_EQ(ColouredCells(B1).size(), 2u);

    RegisterValues values;
    // a0 = 3, a1 = 0, a2 = 5 (no function), a3 = 1; the mask half is ignored.
    values.set("GRF_GPIO0A_IOMUX_L", 0xabcd1503);
    // b0 = 7 selects nothing, so the next register with a gpio0b0 field decides: 3.
    values.set("GRF_GPIO0B_IOMUX_L", 0x7);
    values.set("GRF_GPIO0B_IOMUX_L2", 0x30);
    // 17 has no column: C1 gets no route.
    values.set("GRF_GPIO0C_IOMUX", 17);
    // E1 and E2 have no IO Number: an empty prefix would take gpio0a0_sel (3,
    // spi0_clk on E1) from the first register; they get no route.
    values.set("GRF_SPI_IOMUX", 0x23);
    _page->UpdateUI(values);

    struct Case {
        Row row;
        int mux;  // -1: no route
        const char* to;
    } cases[] = {
        {A1, 3, "uart0_tx_m0"}, {A2, 0, "gpio0_a1"}, {A10, 1, "spi1_clk"}, {B1, -1, ""},
        {B2, 3, "sdmmc_d1"},    {C1, -1, ""},        {E2, -1, ""},         {E1, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        std::vector<std::pair<int, wxColour>> expected;
        if (c.mux >= 0) expected.emplace_back(F + c.mux, kGreen);
        EXPECT_EQ(ColouredCells(c.row), expected);
        EXPECT_EQ(*pins->get_property(Cell(c.row, 0), "to"), c.to);
    }

    // Rows hidden by the search box at the time of a read lose their routes.
    Search("uart");
    ASSERT_EQ(PinColumn(), std::vector<std::string>{"A2"});
    _page->UpdateUI(values);
    EXPECT_EQ(ColouredCells(0), (std::vector<std::pair<int, wxColour>>{{F + 0, kGreen}}));
    Search("");
    EXPECT_TRUE(ColouredCells(A1).empty());
    EXPECT_EQ(ColouredCells(A2), (std::vector<std::pair<int, wxColour>>{{F + 0, kGreen}}));
    EXPECT_EQ(*pins->get_property("A1", "to"), "");
}

TEST_F(PinPage, Screenshots) {
    for (const char* language : {"eng", "cn"}) {
        Open(default_config(language));
        _page = Page();
        OpenChip("HV2200");
        const ChipValue& iomux = Iomux("HV2200");
        // Every field some value from 0 to 2: routes on most pins.
        RegisterValues values;
        uint32_t i = 0;
        for (const auto& [name, reg] : iomux.items()) {
            uint32_t word = 0;
            for (uint32_t nibble = 0; nibble < 4; ++nibble) word |= ((i + nibble) % 3) << (4 * nibble);
            values.set(name, word);
            ++i;
        }
        _page->UpdateUI(values);
        ClickLabel(0);
        // Two routed pins near the top get a second route: a collision each.
        std::vector<int> collided;
        for (int row = 1; row < Grid()->GetNumberRows() && collided.size() < 2; row += 2) {
            if (ColouredCells(row).size() != 1) continue;
            for (int c = F; c < PIN_GRID_COL_COUNT; ++c) {
                if (!Cell(row, c).empty() && Colour(row, c) == _page->DefaultColour()) {
                    _page->DataSource()->add_route(Cell(row, 0), Cell(row, c));
                    collided.push_back(row);
                    break;
                }
            }
        }
        Press(_page->RouteToggle(), true);
        Press(_page->RouteToggle(), false);
        ASSERT_EQ(collided.size(), 2u);
        for (int row : collided) {
            ASSERT_EQ(ColouredCells(row).size(), 2u);
            EXPECT_EQ(ColouredCells(row).front().second, kRed);
        }
        save_screenshot(_frame, std::string("pin_page") + (std::string(language) == "cn" ? "_cn" : "") + ".png");
        TearDown();
    }
}
