// Connect and Disconnect from the tool bar, against the board simulator.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <wx/choicdlg.h>

#include "device/device.h"
#include "device/ocd_device.h"
#include "gui/gui_support.h"
#include "model/ppr.h"
#include "pages/pin_panel.h"
#include "shell/board_chooser_dlg.h"
#include "shell/output_panel.h"
#include "support/boardsim_fixture.h"
#include "support/ocd_fixture.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

// Drives Connect and Disconnect through the frame's own commands and checks what the user would
// notice: enabled commands, status bar texts, dialogs and the saved configuration. A test writes a
// configuration and a board profile into a program directory, opens a chip, without which Connect
// stays disabled, and only then sends TOOL_CONNECT. Dialogs are either answered by a hook around
// the command or, for the board chooser, shown and clicked. The frame and the directory, _frame
// and _dir, are shared with the base fixture. Tests that loop over cases call TearDown at the end
// of each round, so that the next round opens its own pair.
class Connect : public FrameFixture {
protected:
    // The DEVICE entry decides which kind of device Connect will make, so it has to be in the
    // configuration before the window opens. The board is installed from the callback, which is
    // handed the program directory.
    void OpenWithBoard(const Json& profile, const std::string& language = "eng", bool openocd = false) {
        Json config = default_config(language);
        config["DEVICE"] = openocd ? "OpenOCD" : "ADB";
        OpenWith([&](ProgramDir& dir) { dir.InstallBoard(profile); }, config);
    }
    // Holds only while a chip is open. Connect and Disconnect are then opposites, and reading and
    // printing need the board, but the GPIO export needs only the chip and is expected in both
    // states. With no chip, Connect is disabled as well, so the false form would fail.
    void ExpectEnabling(bool connected) {
        EXPECT_EQ(Enabled(TOOL_CONNECT), !connected);
        EXPECT_EQ(Enabled(TOOL_DISCONNECT), connected);
        EXPECT_EQ(Enabled(MENU_FUN_READ_DATA), connected);
        EXPECT_EQ(Enabled(MENU_FUN_PRINT_SELECTION), connected);
        EXPECT_TRUE(Enabled(MENU_FUN_EXPORT_GPIO_XLS));
    }
};

// Starts from the default profile, so a case states only what differs from a working board. A
// change that does nothing gives the default profile itself.
Json profile_with(const std::function<void(Json&)>& change) {
    Json p = BoardSim::default_profile();
    change(p);
    return p;
}

}  // namespace

TEST_F(Connect, AdbConnectsAndDisconnects) {
    OpenWithBoard(BoardSim::default_profile());
    OpenChip("HVT100");
    ExpectEnabling(false);
    Command(TOOL_CONNECT);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(_frame->CurrentDevice(), nullptr);
    EXPECT_EQ(_frame->CurrentDevice()->GetType(), DEVICE_ADB);
    ExpectEnabling(true);
    // A device object alone does not prove that the board answers; a register value coming back
    // through it does.
    EXPECT_EQ(_frame->CurrentDevice()->IoRead(0xfd5f8000), 0x12345678);
    Command(TOOL_DISCONNECT);
    EXPECT_EQ(_frame->CurrentDevice(), nullptr);
    ExpectEnabling(false);

    // Closing the chip while connected drops the connection; Connect waits
    // for the next chip.
    Command(TOOL_CONNECT);
    ExpectEnabling(true);
    Command(MENU_PRJ_CLOSE);
    // Closing the chip leaves the device object in place but disconnected, whereas Disconnect
    // above left a null pointer. Code that wants to know whether there is a connection therefore
    // has to ask HasConnected and not only test the pointer.
    ASSERT_NE(_frame->CurrentDevice(), nullptr);
    EXPECT_FALSE(_frame->CurrentDevice()->HasConnected());
    // ExpectEnabling(false) cannot be used here: without a chip, both Connect and Disconnect are
    // off.
    EXPECT_FALSE(Enabled(TOOL_CONNECT));
    OpenChip("HVT100");
    EXPECT_TRUE(Enabled(TOOL_CONNECT));
}

namespace {

// Callers rely on the order of the fields: 0 is the chip, 1 the kind of device, 2 the connection.
// The texts are returned as UTF-8, so the Chinese ones compare equal to the literals in this file.
std::vector<std::string> status_fields(wxFrame* frame) {
    pump();  // the bar follows when the window is idle
    std::vector<std::string> fields;
    for (int i = 0; i < frame->GetStatusBar()->GetFieldsCount(); ++i)
        fields.push_back(frame->GetStatusBar()->GetStatusText(i).utf8_string());
    return fields;
}

}  // namespace

TEST_F(Connect, StatusBarSaysWhichBoardIsConnected) {
    for (const char* language : {"eng", "cn"}) {
        SCOPED_TRACE(language);
        // Compared as std::string, since == on two char pointers would compare addresses and not
        // text.
        const bool cn = std::string(language) == "cn";
        OpenWithBoard(BoardSim::default_profile(), language);
        const std::string not_connected = cn ? "未连接" : "not connected";
        // The kind of device is shown before anything is connected, so it follows the
        // configuration and not a live device.
        EXPECT_EQ(status_fields(_frame), (std::vector<std::string>{cn ? "未打开芯片" : "No chip open", "ADB",
                                                                   not_connected}));
        OpenChip("HVT100");
        Command(TOOL_CONNECT);
        const std::string serial = _dir->Board()->serial();
        EXPECT_EQ(status_fields(_frame), (std::vector<std::string>{"HVT100", "ADB",
                                                                   (cn ? "已连接: " : "connected: ") + serial}));
        Command(TOOL_DISCONNECT);
        EXPECT_EQ(status_fields(_frame), (std::vector<std::string>{"HVT100", "ADB", not_connected}));
        Command(MENU_PRJ_CLOSE);
        EXPECT_EQ(status_fields(_frame)[0], cn ? "未打开芯片" : "No chip open");
        // The language is set when the window is opened, so each round needs a new one. GoogleTest
        // calls TearDown again after the body, so it has to bear running a second time with
        // nothing opened in between.
        TearDown();
    }
}

TEST_F(Connect, FailuresShowTheirMessage) {
    struct Case {
        const char* what;
        // Applied to a fresh default profile, so no case sees the fault of another.
        std::function<void(Json&)> profile;
        const char* language;
        bool openocd;
        // The chip matters for the debugger cases: HVT100 fails with OpenOCD even on an unchanged
        // profile, so the halt case uses HV2200 to get as far as halting the CPU.
        const char* chip;
        const char* message;
        // True where the failure comes after the connection is up. The message is then shown, yet
        // Disconnect is offered.
        bool connected_after;
    } cases[] = {
        {"no board", [](Json& p) { p["boards"] = Json::array(); }, "eng", false, "HVT100", "No found any devices", false},
        {"board not authorised", [](Json& p) { p["boards"][0]["state"] = "unauthorized"; }, "eng", false, "HVT100",
         "The board has not authorized this computer: accept the USB debugging prompt on the board, then connect "
         "again",
         false},
        {"board not authorised, Chinese", [](Json& p) { p["boards"][0]["state"] = "unauthorized"; }, "cn", false,
         "HVT100", "开发板尚未授权此电脑:请在开发板上允许USB调试,然后重新连接", false},
        {"board offline", [](Json& p) { p["boards"][0]["state"] = "offline"; }, "eng", false, "HVT100",
         "The board is offline: reconnect its cable or restart adb on the board", false},
        {"no io", [](Json& p) { p["has_io"] = false; }, "eng", false, "HVT100",
         "IO command is not existed in the shell", false},
        {"no io, Chinese", [](Json& p) { p["has_io"] = false; }, "cn", false, "HVT100", "Shell模式下IO命令不存在",
         false},
        {"chip without debugger target", [](Json&) {}, "eng", true, "HVT100", "Connection failed", false},
        {"halt fails", [](Json& p) { p["halt"] = "timeout"; }, "eng", true, "HV2200", "OpenOCD failed to let cpu halted",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithBoard(profile_with(c.profile), c.language, c.openocd);
        OpenChip(c.chip);
        wxTEST_DIALOG(Command(TOOL_CONNECT), expect_error(wxString::FromUTF8(c.message)));
        EXPECT_EQ(Enabled(TOOL_DISCONNECT), c.connected_after);
        // A failed halt leaves the connection open, so it is ended by command before the window
        // goes.
        if (c.connected_after) Command(TOOL_DISCONNECT);
        TearDown();
    }
}

namespace {

// Answers the board chooser with a row, keeping what it offered.
class ChooseBoardRow : public wxExpectModalBase<wxSingleChoiceDialog> {
public:
    // The vector belongs to the caller and must outlive the command. Rows are appended to it, so a
    // caller that reuses it clears it first.
    ChooseBoardRow(int row, std::vector<std::string>* offered, int code = wxID_OK)
        : _row(row), _offered(offered), _code(code) {}

protected:
    // The hook calls this in place of the modal loop, and the returned code is what the program
    // sees as the user's answer. The method is const, which is why the rows leave through a
    // pointer.
    int OnInvoked(wxSingleChoiceDialog* dialog) const override {
        // wxSingleChoiceDialog has no accessor for its choices, so they are read from the list box
        // among its children.
        for (wxWindow* child : dialog->GetChildren())
            if (auto* box = dynamic_cast<wxListBox*>(child))
                for (unsigned i = 0; i < box->GetCount(); ++i) _offered->push_back(box->GetString(i).utf8_string());
        // The row is selected even when the code is wxID_CANCEL, so a cancelled chooser also shows
        // that the selection is ignored.
        dialog->SetSelection(_row);
        return _code;
    }

private:
    int _row;
    std::vector<std::string>* _offered;
    int _code;
};

}  // namespace

TEST_F(Connect, SeveralBoardsOfferAChoiceThatIsRemembered) {
    // Adds a second board to the one in the default profile; with two, Connect has to ask.
    OpenWithBoard(profile_with([](Json& p) { p["boards"].push_back({{"serial", "HV2200SIM02"}, {"state", "device"}}); }));
    OpenChip("HVT100");
    BoardSim* boards = _dir->Board();

    // Cancelled: nothing happens.
    std::vector<std::string> offered;
    wxTEST_DIALOG(Command(TOOL_CONNECT), ChooseBoardRow(1, &offered, wxID_CANCEL));
    EXPECT_FALSE(_frame->Connected());
    // Serial, state and the model adb reports for each board, in adb's order.
    const std::vector<std::string> rows{boards->serial(0) + "    device    HV2200_EVB",
                                        boards->serial(1) + "    device    HV2200_EVB"};
    // Compared without regard to order, so the test does not assume which board is listed first.
    // That is also why the chosen serial is later read from the offered row and not taken from
    // serial(1).
    EXPECT_TRUE(std::is_permutation(offered.begin(), offered.end(), rows.begin(), rows.end()))
        << ::testing::PrintToString(offered);

    // Without this the second chooser's two rows would follow the first's, and the size below
    // would be 4.
    offered.clear();
    wxTEST_DIALOG(Command(TOOL_CONNECT), ChooseBoardRow(1, &offered));
    ASSERT_EQ(offered.size(), 2u);
    // The serial ends at the first blank: "HV2200SIM02    device    HV2200_EVB" gives
    // "HV2200SIM02".
    const std::string chosen = offered[1].substr(0, offered[1].find(' '));
    ASSERT_TRUE(_frame->Connected());
    EXPECT_EQ(status_fields(_frame)[2], "connected: " + chosen);
    Command(TOOL_DISCONNECT);

    // The next Connect asks nothing and takes the same board.
    {
        // The hook has no expectations, so a dialog shown while it lives counts as unexpected and
        // fails the test. The block ends the hook before the following steps.
        GuiTestHook no_dialog(__FILE__, __LINE__, __func__);
        Command(TOOL_CONNECT);
        no_dialog.CheckUnmetExpectations();
    }
    ASSERT_TRUE(_frame->Connected());
    EXPECT_EQ(status_fields(_frame)[2], "connected: " + chosen);
    Command(TOOL_DISCONNECT);

    // The choice outlives the window in config.json.
    _frame->Close(true);
    // wxWidgets destroys a closed top-level window later, from the event loop, so events are
    // pumped before the file is read.
    pump();
    // The window is gone by now; the null keeps a dangling pointer from being used later.
    _frame = nullptr;
    EXPECT_EQ(_dir->ReadConfig().value("ADB_SERIAL", ""), chosen);
}

namespace {

// Reads the live list on each call, so a second call after a click shows what the click changed.
// The columns are serial, state, model and the mark of the remembered board, which is "yes" or
// empty.
std::vector<std::vector<std::string>> chooser_rows(BoardChooserDlg& d) {
    std::vector<std::vector<std::string>> rows;
    for (long i = 0; i < d.List()->GetItemCount(); ++i) {
        rows.emplace_back();
        for (int c = 0; c < d.List()->GetColumnCount(); ++c) rows.back().push_back(from_wx(d.List()->GetItemText(i, c)));
    }
    return rows;
}

// Where row i of the chooser's list is on the screen.
wxRect row_on_screen(BoardChooserDlg& d, long i) {
    // GetItemRect answers relative to the list, but the pointer moves in screen coordinates. Only
    // the position is translated; the size stays the same.
    wxRect row;
    d.List()->GetItemRect(i, row);
    row.SetPosition(d.List()->ClientToScreen(row.GetPosition()));
    return row;
}

// The id must belong to a button in the dialog, since the result of FindWindow is dereferenced.
void click_button(wxDialog& d, int id) { click_at(d.FindWindow(id)->GetScreenRect()); }

}  // namespace

// Device → Choose Board shows every board and the remembered one on demand;
// Forget clears it, and a remembered board that is gone is not replaced
// by another without asking. The chooser runs for real and is clicked.
TEST_F(Connect, ChooseBoardOnDemandAndForget) {
    OpenWithBoard(profile_with([](Json& p) { p["boards"].push_back({{"serial", "HV2200SIM02"}, {"state", "device"}}); }));
    OpenChip("HVT100");
    BoardSim* boards = _dir->Board();
    std::string chosen;
    {
        // Has to exist before the command is sent: Command stays in the dialog's modal loop until
        // this callback has clicked a button that closes it.
        DriveWhenShown<BoardChooserDlg> drive([&](BoardChooserDlg& d) {
            const auto rows = chooser_rows(d);
            EXPECT_EQ(rows.size(), 2u);
            for (const auto& row : rows) {
                EXPECT_EQ(row.size(), 4u);
                EXPECT_EQ(row[1], "device");
                EXPECT_EQ(row[2], "HV2200_EVB");
                EXPECT_EQ(row[3], "");  // nothing remembered yet
            }
            EXPECT_FALSE(d.ForgetButton()->IsEnabled());
            click_at(row_on_screen(d, 1));
            save_screenshot(&d, "choose_board.png");
            // Taken from the same row index as the click above. at() throws if the list is shorter
            // than expected, where [] would read past the end.
            chosen = rows.at(1).at(0);
            click_button(d, wxID_OK);
        });
        Command(MENU_DEVICE_CHOOSE_BOARD);
        // If the chooser never appeared, none of the expectations in the callback would have run,
        // and only this count would tell.
        EXPECT_EQ(drive.driven(), 1);
    }
    EXPECT_TRUE(chosen == boards->serial(0) || chosen == boards->serial(1)) << chosen;
    {
        GuiTestHook no_dialog(__FILE__, __LINE__, __func__);
        Command(TOOL_CONNECT);  // straight to the chosen board
        no_dialog.CheckUnmetExpectations();
    }
    ASSERT_TRUE(_frame->Connected());
    EXPECT_EQ(status_fields(_frame)[2], "connected: " + chosen);
    Command(TOOL_DISCONNECT);

    // The chooser marks it; Forget clears the mark, even when then cancelled.
    {
        DriveWhenShown<BoardChooserDlg> drive([&](BoardChooserDlg& d) {
            int marked = 0;
            // A row adds 1 only if it carries the mark and is the chosen board, so the sum is 1
            // when the mark sits on the right row and 0 when it sits on the other.
            for (const auto& row : chooser_rows(d)) marked += row[3] == "yes" && row[0] == chosen;
            EXPECT_EQ(marked, 1);
            EXPECT_TRUE(d.ForgetButton()->IsEnabled());
            click_at(d.ForgetButton()->GetScreenRect());
            // Read again while the dialog is still open: the mark goes at the click, without
            // waiting for OK.
            for (const auto& row : chooser_rows(d)) EXPECT_EQ(row[3], "");
            click_button(d, wxID_CANCEL);
        });
        Command(MENU_DEVICE_CHOOSE_BOARD);
        EXPECT_EQ(drive.driven(), 1);
    }
    // Nothing remembered: two boards ask again.
    std::vector<std::string> offered;
    // That the chooser comes back shows the Forget was kept although its dialog was cancelled.
    wxTEST_DIALOG(Command(TOOL_CONNECT), ChooseBoardRow(0, &offered, wxID_CANCEL));
    EXPECT_EQ(offered.size(), 2u);
    EXPECT_FALSE(_frame->Connected());
}

TEST_F(Connect, RememberedBoardGoneAsksBeforeUsingAnother) {
    Json config = default_config();
    // A serial that no simulated board has. Only one board is attached, so there is nothing to
    // choose between, and still Connect must not take it silently.
    config["ADB_SERIAL"] = "BOARD-ON-ANOTHER-BENCH";
    config["DEVICE"] = "ADB";
    const Json profile = profile_with([](Json&) {});
    OpenWith([&](ProgramDir& dir) { dir.InstallBoard(profile); }, config);
    OpenChip("HVT100");
    const std::string other = _dir->Board()->serial(0);
    const wxString question = "The remembered board BOARD-ON-ANOTHER-BENCH is not attached. Connect to " +
                              to_wx(other) + " instead?";
    // No comes first: it must leave the window disconnected, and the same question has to come
    // again at the next Connect, so refusing does not drop the remembered serial.
    wxTEST_DIALOG(Command(TOOL_CONNECT), expect_question(question, false));
    EXPECT_FALSE(_frame->Connected());
    wxTEST_DIALOG(Command(TOOL_CONNECT), expect_question(question, true));
    EXPECT_TRUE(_frame->Connected());
}

TEST_F(Connect, ProductionBoardRefusingRootSaysWhy) {
    // adb root ends with status 0 on a production build; the board's answer
    // is what tells, and the user reads it below the message. The shell is
    // up, so Disconnect is offered.
    Json profile = BoardSim::default_profile();
    profile["adbd_root"] = "production";
    OpenWithBoard(profile);
    OpenChip("HVT100");
    wxTEST_DIALOG(Command(TOOL_CONNECT),
                  expect_error("Root failed").WithDetail("adbd cannot run as root in production builds"));
    EXPECT_TRUE(Enabled(TOOL_DISCONNECT));
    Command(TOOL_DISCONNECT);
    EXPECT_TRUE(Enabled(TOOL_CONNECT));
}

TEST_F(Connect, ToolWithoutExecutePermissionIsDenied) {
    struct Case {
        const char* tool;
        const char* language;
        bool openocd;
        const char* message;
    } cases[] = {
        {"adb", "eng", false, "ADB Permission Denied,please chmod"},
        {"adb", "cn", false, "ADB没有执行权限,请chmod"},
        {"openocd", "eng", true, "OpenOCD Permission Denied,please chmod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        OpenWithBoard(BoardSim::default_profile(), c.language, c.openocd);
        // bin/linux/adb may be a link to the system's adb: put a copy that may
        // not run in its place instead of changing the system's file.
        std::filesystem::path tool = _dir->path() / "bin" / "linux" / c.tool;
        if (std::filesystem::is_symlink(tool)) {
            std::filesystem::path target = std::filesystem::canonical(tool);
            // Removes the link and not its target, which is why the target was resolved first.
            // chmod follows links, so without the copy it would change the system's file.
            std::filesystem::remove(tool);
            std::filesystem::copy_file(target, tool);
        }
        ::chmod(tool.c_str(), 0644);
        OpenChip("HV2200");
        wxTEST_DIALOG(Command(TOOL_CONNECT), expect_error(wxString::FromUTF8(c.message)));
        // The refused start leaves no half-open connection, so the user can correct the permission
        // and try again.
        EXPECT_TRUE(Enabled(TOOL_CONNECT));
        TearDown();
    }
}

// Connecting at all shows that a target was found for this chip, since a chip without one ends in
// "Connection failed". The register read then shows that the debugger reaches the same simulated
// board as ADB does.
TEST_F(Connect, OpenOcdWithTheDerivativeChipUsesTheBaseTarget) {
    OpenWithBoard(BoardSim::default_profile(), "eng", true);
    OpenChip("HV2200S");
    Command(TOOL_CONNECT);
    ASSERT_NE(_frame->CurrentDevice(), nullptr);
    EXPECT_EQ(_frame->CurrentDevice()->GetType(), DEVICE_OPENOCD);
    EXPECT_TRUE(_frame->CurrentDevice()->HasConnected());
    EXPECT_EQ(_frame->CurrentDevice()->IoRead(0xfd5f8000), 0x12345678);
    Command(TOOL_DISCONNECT);
    EXPECT_TRUE(Enabled(TOOL_CONNECT));
}

// With "OPENOCD_CONFIG" the debugger is a stock OpenOCD started with that
// file: the simulator then knows no `io`, so every register below came
// through `mdw`. HVT300 is in no target table; the file names the target.
TEST_F(Connect, OpenOcdConfigurationStartsAStockServerThatReadsIomux) {
    Json profile = BoardSim::default_profile();
    profile["registers"] = {{"0xfd5f8000", "0x00004302"},
                            {"0xfd5f8008", "0x00000012"},
                            {"0xfd5f800c", "0x00000080"},
                            {"0xff000020", "0x00000010"}};
    Json config = default_config();
    config["DEVICE"] = "OpenOCD";
    config["OPENOCD_CONFIG"] = "boards/hv2200.cfg";
    OpenWith(
        [&](ProgramDir& dir) {
            dir.InstallBoard(profile);
            dir.AddChip(std::filesystem::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
            // An ofstream creates no folders, so this has to come before the file is written.
            std::filesystem::create_directories(dir.path() / "boards");
            // The temporary stream is closed at the end of the statement, so the file is complete
            // when the callback returns.
            std::ofstream(dir.path() / "boards" / "hv2200.cfg")
                << "adapter driver cmsis-dap\ntransport select swd\n"
                   "target create hv2200.a55 aarch64 -dap hv2200.dap -coreid 0\n";
        },
        config);
    OpenChip("HVT300");
    Command(TOOL_CONNECT);
    // dynamic_cast of a null pointer is null, so the ASSERT below covers both a missing device and
    // one of another kind.
    auto* ocd = dynamic_cast<OcdDevice*>(_frame->CurrentDevice());
    ASSERT_NE(ocd, nullptr);
    EXPECT_EQ(ocd->dialect(), OcdDialect::Stock);
    ExpectEnabling(true);

    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    // The whole output is compared, so three reads with two lines each must be there, in this
    // order, and nothing else.
    EXPECT_EQ(_frame->Output()->Lines(), (std::vector<std::string>{
                                             "reading GRF_GPIO0A_IOMUX_L at 0xFD5F8000", "value=0x00004302",
                                             "reading GRF_GPIO0B_IOMUX_L at 0xFD5F8008", "value=0x00000012",
                                             "reading GRF_GPIO0B_IOMUX_L2 at 0xFD5F800C", "value=0x00000080"}));
    auto* pins = _frame->FindPage<PinPanelEx>(_frame->DebugNotebook(), _frame->Text(MENU_VIEW_PIN_TEXT));
    // A property that is missing becomes "?", which fails as a readable mismatch.
    EXPECT_EQ(pins->DataSource()->get_property("A1", "to").value_or("?"), "UART1_TX_M0");
    EXPECT_EQ(pins->DataSource()->get_property("B2", "to").value_or("?"), "SPI0_MISO");
    save_screenshot(_frame, "connect_openocd_stock_read_iomux.png");
    Command(TOOL_DISCONNECT);
    ExpectEnabling(false);
}

TEST_F(Connect, OpenOcdServerFailuresShowTheirMessage) {
    struct Case {
        const char* what;
        const char* language;
        bool users_server_on_port;  // another OpenOCD of the user's holds 4444
        const char* config;          // "OPENOCD_CONFIG", or none
        const char* halt;
        const char* message;
        const char* detail;
        bool connected_after;
    } cases[] = {
        {"port held by another server", "eng", true, nullptr, "ok", "Another debugger server is using port 4444",
         "couldn't bind telnet to socket on port 4444", false},
        {"port held by another server, Chinese", "cn", true, nullptr, "ok", "另一个调试服务器正在使用端口4444",
         "couldn't bind telnet to socket on port 4444", false},
        {"stock target never examined", "eng", false, "board.cfg", "not_examined", "OpenOCD failed to let cpu halted",
         "halt failed: Target not examined yet", true},
        {"stock target does not obey", "cn", false, "board.cfg", "timeout", "OpenOCD挂起CPU失败",
         "halt timeout: timed out while waiting for target halted", true},
        {"configuration file missing", "eng", false, "missing.cfg", "ok", "Connection failed", "Can't find", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop and outside the if, so the other server holds the port from
        // before Connect until the end of its round, and the next round finds the port free.
        std::unique_ptr<ForeignServer> users_own;
        if (c.users_server_on_port) users_own = ForeignServer::simulator(OcdDevice::kDefaultPort);
        Json config = default_config(c.language);
        config["DEVICE"] = "OpenOCD";
        // A null leaves the key out altogether, so that case does not ask for the stock server.
        if (c.config) config["OPENOCD_CONFIG"] = c.config;
        Json profile = BoardSim::default_profile();
        profile["halt"] = c.halt;
        OpenWith(
            [&](ProgramDir& dir) {
                dir.InstallBoard(profile);
                // Written in every round, while missing.cfg never is; that absence is what makes
                // the last case fail.
                std::ofstream(dir.path() / "board.cfg") << "target create hv2200.a55 aarch64 -dap hv2200.dap\n";
            },
            config);
        OpenChip("HV2200");
        // Named: the dialog hook keeps a reference to it until the command is done.
        ExpectMessage expected = expect_error(wxString::FromUTF8(c.message));
        expected.WithDetail(c.detail);
        wxTEST_DIALOG(Command(TOOL_CONNECT), expected);
        EXPECT_EQ(Enabled(TOOL_DISCONNECT), c.connected_after);
        if (c.connected_after) Command(TOOL_DISCONNECT);
        if (users_own) {
            // The failed Connect must not have stopped the server that was there before it.
            EXPECT_TRUE(users_own->running());
        }
        TearDown();
    }
}
