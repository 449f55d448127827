// "Read IOmux from device" and "Check Device IOmux" through the window
// against the simulated board: the Output lines, the messages, and what the
// Pin and IOmux pages show afterwards, hidden or not.
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui_support.h"
#include "model/ppr.h"
#include "pages/gpio_panel.h"
#include "pages/peripheral_panel.h"
#include "pages/pin_panel.h"
#include "shell/output_panel.h"
#include "support/boardsim_fixture.h"
#include "support/hvt300_board.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

wxString U(const char* text) { return wxString::FromUTF8(text); }

Json board_profile() { return hvt300_board_profile(); }

const std::vector<std::string>& kReadLines = hvt300_read_lines();

// The IOmux page's ticks after that read.
const std::vector<std::string> kReadTicks{
    "GPIO",
    "GPIO/gpio0_a1",
    "UART1",
    "UART1/M0",
    "UART1/M0/UART1_TX_M0",
    "UART1/M1",
    "UART1/M1/UART1_TX_M1",
    "UART1/UART1_CTS",
    "SPI0",
    "SPI0/SPI0_MISO",
    "I2C2",
    "I2C2/M0",
    "I2C2/M0/I2C2_SCL_M0",
};

class ReadIomux : public FrameFixture {
protected:
    void OpenAndConnect(const Json& profile = board_profile(), const std::string& language = "eng") {
        OpenWith(
            [&](ProgramDir& dir) {
                dir.InstallBoard(profile);
                dir.AddChip(std::filesystem::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
            },
            default_config(language));
        OpenChip("HVT300");
        Command(TOOL_CONNECT);
        ASSERT_TRUE(_frame->Connected());
    }

    PeripheralPanelEx* IomuxPage() const {
        return _frame->FindPage<PeripheralPanelEx>(_frame->DebugNotebook(), _frame->Text(MENU_VIEW_IOMUX_TEXT));
    }
    PinPanelEx* PinPage() const {
        return _frame->FindPage<PinPanelEx>(_frame->DebugNotebook(), _frame->Text(MENU_VIEW_PIN_TEXT));
    }
    std::vector<std::string> Lines() const { return _frame->Output()->Lines(); }

    // The paths of the IOmux page's checked items, in tree order.
    std::vector<std::string> Ticks() const {
        std::vector<std::string> out;
        Walk(IomuxPage()->ChipItem(), "", out);
        return out;
    }
    void Walk(wxTreeListItem parent, const std::string& prefix, std::vector<std::string>& out) const {
        wxTreeListCtrl* tree = IomuxPage()->Tree();
        for (wxTreeListItem c = tree->GetFirstChild(parent); c.IsOk(); c = tree->GetNextSibling(c)) {
            std::string path = (prefix.empty() ? "" : prefix + "/") + tree->GetItemText(c).utf8_string();
            if (tree->GetCheckedState(c) == wxCHK_CHECKED) out.push_back(path);
            Walk(c, path, out);
        }
    }
    // The Pin page's route of each pin ("to"), in pin order.
    std::vector<std::string> PinRoutes() const {
        std::vector<std::string> out;
        for (const char* pin : {"A1", "A2", "A3", "A4", "B1", "B2"})
            out.push_back(PinPage()->DataSource()->get_property(pin, "to").value_or("?"));
        return out;
    }
    void HidePage(int id) {
        _frame->GetMenuBar()->Check(id, false);
        Command(id);
    }
};

const std::vector<std::string> kReadRoutes{"UART1_TX_M0", "gpio0_a1",  "UART1_TX_M1",
                                           "I2C2_SCL_M0", "UART1_CTS", "SPI0_MISO"};

}  // namespace

TEST_F(ReadIomux, ReadShowsEveryRegisterAndUpdatesBothPages) {
    OpenAndConnect();
    _frame->Output()->AppendLine("printed before the read");
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    EXPECT_EQ(Lines(), kReadLines);
    EXPECT_EQ(Ticks(), kReadTicks);
    EXPECT_EQ(PinRoutes(), kReadRoutes);
    // The GPIO page's Function column follows the same read: each GPIO shows
    // the route of the pin beside it.
    auto* gpio = _frame->FindPage<GpioPanelEx>(_frame->DebugNotebook(), _frame->Text(MENU_VIEW_GPIO_TEXT));
    ASSERT_NE(gpio, nullptr);
    int shown = 0;
    for (int row = 0; row < gpio->Grid()->GetNumberRows(); ++row) {
        const std::string pin = from_wx(gpio->Grid()->GetCellValue(row, GpioPanelEx::kColPin));
        if (pin.empty()) continue;
        EXPECT_EQ(from_wx(gpio->Grid()->GetCellValue(row, GpioPanelEx::kColFunction)),
                  PinPage()->DataSource()->get_property(pin, "to").value_or(""))
            << pin;
        ++shown;
    }
    EXPECT_GT(shown, 0);
}

TEST_F(ReadIomux, HiddenPagesAreUpdatedToo) {
    OpenAndConnect();
    HidePage(MENU_VIEW_PIN);
    HidePage(MENU_VIEW_IOMUX);
    ASSERT_FALSE(_frame->IsPageShown(_frame->Text(MENU_VIEW_PIN_TEXT)));
    ASSERT_FALSE(_frame->IsPageShown(_frame->Text(MENU_VIEW_IOMUX_TEXT)));
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    EXPECT_EQ(Ticks(), kReadTicks);
    EXPECT_EQ(PinRoutes(), kReadRoutes);
}

TEST_F(ReadIomux, ReadFailingAtTheSecondRegisterKeepsThePages) {
    Json profile = board_profile();
    profile["faults"]["die_after_commands"] = 2;  // connecting runs one command; the link drops on the second read
    OpenAndConnect(profile, "cn");
    // What the pages showed before.
    RegisterValues before;
    before.set("GRF_GPIO0A_IOMUX_L", 0x1);  // SPI0_CLK
    IomuxPage()->UpdateUI(before);
    PinPage()->UpdateUI(before);
    const auto ticks = Ticks();
    const auto routes = PinRoutes();
    ASSERT_EQ(routes[0], "SPI0_CLK");

    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_error(U("读取IOmux失败")));
    EXPECT_EQ(Lines(), (std::vector<std::string>{kReadLines[0], kReadLines[1], kReadLines[2]}));
    EXPECT_EQ(Ticks(), ticks);
    EXPECT_EQ(PinRoutes(), routes);
}

// A board that stops answering mid-read: the read fails at its deadline and
// the window no longer takes the board for connected.
TEST_F(ReadIomux, BoardThatFallsSilentIsShownDisconnected) {
    Json profile = board_profile();
    profile["faults"]["silent_after_commands"] = 2;  // connecting runs one command, the first read the second
    OpenAndConnect(profile);
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_error("Failed to read IOmux"));
    EXPECT_FALSE(_frame->Connected());
    pump();  // the status bar follows when the window is idle
    EXPECT_EQ(_frame->GetStatusBar()->GetStatusText(2), "not connected");
    EXPECT_TRUE(Enabled(TOOL_CONNECT));
    EXPECT_FALSE(Enabled(TOOL_DISCONNECT));
}

// The report is English in a Chinese window; the peripheral without a
// mode-select record is red.
TEST_F(ReadIomux, CheckIomuxReportsTheModeOfEveryTickedPeripheral) {
    OpenAndConnect(board_profile(), "cn");
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info(U("读取IOmux成功")));
    wxTEST_DIALOG(Command(MENU_FUN_PRINT_SELECTION), expect_info(U("检查IOmux完成")));
    const std::vector<std::string>& expected = hvt300_check_lines();
    ASSERT_EQ(Lines(), expected);
    for (long i = 0; i < static_cast<long>(expected.size()); ++i) {
        SCOPED_TRACE(expected[static_cast<size_t>(i)]);
        EXPECT_EQ(_frame->Output()->LineColour(i) == wxColour(255, 0, 0), i == 5);
    }
    // The check changes nothing in the tree.
    EXPECT_EQ(Ticks(), kReadTicks);
}

TEST_F(ReadIomux, CheckIomuxWithoutModeTableKeepsTheOutput) {
    OpenWith([](ProgramDir& dir) {
        Json chip = ProgramDir::FixtureChip();
        chip.erase("ip_mode_sel");
        dir.AddChipJson(chip, "HVT100.jst");
    });
    OpenChip("HVT100");
    _frame->Output()->AppendLine("kept");
    wxTEST_DIALOG(Command(MENU_FUN_PRINT_SELECTION), expect_info("Check IOmux OK"));
    EXPECT_EQ(Lines(), std::vector<std::string>{"kept"});
}

namespace {

// The sample HV2200 (35 IOMUX registers) on a board that answers each
// exchange late: the progress dialog is up long enough to cancel.
class ReadIomuxSlowBoard : public ReadIomux {
protected:
    void OpenSlow(const std::string& language, int late_reply_ms = 200, const std::string& chip = "HV2200") {
        const std::string board = chip == "HV2200" ? "board" : chip;
        Json profile =
            Json::parse(std::ifstream(std::filesystem::path(LUMARO_BUILD_DIR) / "boards" / (board + ".json")));
        profile["boards"] = Json::array({{{"serial", chip + "SIM01"}, {"state", "device"}}});
        profile["faults"]["late_reply_ms"] = late_reply_ms;
        OpenWith([&](ProgramDir& dir) { dir.InstallBoard(profile); }, default_config(language));
        OpenChip(chip);
        Command(TOOL_CONNECT);
        ASSERT_TRUE(_frame->Connected());
    }
    std::vector<std::pair<std::string, std::array<std::string, 3>>> PinRows() const {
        return PinPage()->DataSource()->items();
    }
};

}  // namespace

// Escape on the progress dialog: the read stops, both pages keep what they
// showed and the Output page says so under the lines read so far.
TEST_F(ReadIomuxSlowBoard, CancelledReadChangesNoPage) {
    struct Case {
        const char* language;
        const char* shot;
        const char* cancel;
        const char* line;
    } cases[] = {
        {"eng", "read_iomux_progress.png", "Cancel", "Read IOmux cancelled: nothing was changed"},
        {"cn", "read_iomux_progress_cn.png", "取消", "读取IOmux已取消:未改动任何内容"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        OpenSlow(c.language);
        const auto ticks = Ticks();
        const auto pins = PinRows();
        {
            CancelWhenShown cancel(CancelWhenShown::By::escape, c.shot);
            Command(MENU_FUN_READ_DATA);  // no message box: an unexpected one fails the test
            EXPECT_TRUE(cancel.acted());
            EXPECT_EQ(cancel.cancel_label, c.cancel);
            EXPECT_TRUE(cancel.count_shown.ends_with(" / 35")) << cancel.count_shown;
        }
        pump();
        EXPECT_EQ(Ticks(), ticks);
        EXPECT_EQ(PinRows(), pins);
        const std::vector<std::string> out = Lines();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), c.line);
        // Fewer than every register's two lines: the read stopped early.
        EXPECT_LT(out.size(), 35u * 2u + 1u);
        TearDown();
    }
}

// Cancel on the second step of Save Board Snapshot (the GPIO settings, read
// after the IOMUX): no file is written, and the Output page says why.
TEST_F(ReadIomuxSlowBoard, CancelledSnapshotSavesNothing) {
    // One GPIO's words per exchange: the read lasts until it is cancelled.
    OpenSlow("eng");
    _frame->SetPadBatchWords(1);
    TempDir out;
    const std::filesystem::path file = out.path() / "snapshot.json";
    {
        CancelWhenShown cancel(CancelWhenShown::By::click, "snapshot_pads_progress.png", 1);
        wxTEST_DIALOG(Command(MENU_FUN_SAVE_SNAPSHOT), SaveAs(file));
        EXPECT_TRUE(cancel.acted());
        EXPECT_TRUE(cancel.count_shown.ends_with(" / 122")) << cancel.count_shown;
    }
    pump();
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::vector<std::string> out_lines = Lines();
    ASSERT_FALSE(out_lines.empty());
    EXPECT_EQ(out_lines.back(), "Reading the GPIO settings cancelled: nothing was saved or compared");
}
