// The connection decisions the window and the command line share: which
// board adb's list gives, and which message a failure's text earns.
#include <gtest/gtest.h>

#include "device/connect.h"

using namespace lumaro;

namespace {

using Boards = std::vector<AdbDevice::Board>;

}  // namespace

TEST(ChooseBoard, OneReadyBoardOrWhyNot) {
    // The serial is set only when the failure is none. In each row that fails it is empty, even
    // where a ready board is listed.
    struct Case {
        const char* what;
        Boards boards;
        std::string wanted;
        std::string serial;
        ConnectFailure failure;
    } cases[] = {
        {"one ready", {{"A", "device"}, {"B", "offline"}}, "", "A", ConnectFailure::none},
        {"none", {}, "", "", ConnectFailure::no_board},
        {"two ready", {{"A", "device"}, {"B", "device"}}, "", "", ConnectFailure::many_boards},
        {"two ready, one asked for", {{"A", "device"}, {"B", "device"}}, "B", "B", ConnectFailure::none},
        // Consent first: it is the one the user can give at once.
        {"offline and unauthorized", {{"A", "offline"}, {"B", "unauthorized"}}, "", "", ConnectFailure::unauthorized},
        {"no permissions",
         {{"A", "no permissions (missing udev rules? user is in the plugdev group); see [http://example.test]"}},
         "",
         "",
         ConnectFailure::no_permission},
        {"only in recovery", {{"A", "recovery"}}, "", "", ConnectFailure::no_board},
        {"asked for one that is offline", {{"A", "device"}, {"B", "offline"}}, "B", "", ConnectFailure::offline},
        {"asked for one not listed", {{"A", "device"}}, "Z", "", ConnectFailure::no_board},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With nothing asked for, boards in other states do not stand in the way of a single ready
        // one, and two ready ones are refused instead of guessed between. A wanted serial narrows
        // the choice to that board alone: B offline is reported as offline although A is ready. A
        // state with no failure of its own, such as recovery, ends as no_board.
        BoardChoice choice = choose_board(c.boards, c.wanted);
        EXPECT_EQ(choice.serial, c.serial);
        EXPECT_EQ(choice.failure, c.failure);
    }
}

TEST(ConnectFailure, MessageForTheDeviceLayersText) {
    // Left at its defaults, a request yields the ADB wording in the table below.
    ConnectRequest adb;
    ConnectRequest ocd;
    ocd.type = DEVICE_OPENOCD;
    // The port does not occur in the device layer's texts. The messages that name 4567 can only
    // have it from the request.
    ocd.ocd_port = 4567;
    struct Case {
        // Points at one of the two requests above, which must outlive the table.
        const ConnectRequest* request;
        std::string text;
        std::string message;
    } cases[] = {
        {&adb, "Permission denied", "ADB Permission Denied,please chmod: Permission denied"},
        {&ocd, "fork: Permission Denied", "OpenOCD Permission Denied,please chmod: fork: Permission Denied"},
        {&ocd, "halt failed: Target not examined yet",
         "OpenOCD failed to let cpu halted: halt failed: Target not examined yet"},
        {&adb, "root failed: adbd cannot run as root in production builds",
         "Root failed: adbd cannot run as root in production builds"},
        {&adb, "root failed", "Root failed"},
        {&adb, "io not found", "IO command is not existed in the shell: io not found"},
        {&ocd, "debugger port in use: Error: couldn't bind telnet",
         "Another debugger server is using port 4567: debugger port in use: Error: couldn't bind telnet"},
        {&ocd, "debugger port in use: another Lumaro session (process 321) is using the debugger server",
         "Another debugger server is using port 4567: debugger port in use: another Lumaro session (process 321) "
         "is using the debugger server"},
        {&adb, "error: device offline", "Connection failed: error: device offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The text alone decides the kind of failure, while the request supplies the tool's name
        // and the port. "Permission denied" and "Permission Denied" are both recognised. Text that
        // fits no known kind falls through to "Connection failed:" with the original text after
        // it.
        Connection failed = connect_failure(c.text, *c.request);
        EXPECT_FALSE(failed.ok());
        EXPECT_EQ(failed.device, nullptr);
        // The message is built from the Connection alone, so connect_failure must have stored in
        // it whatever it needs from the request, the port included.
        EXPECT_EQ(connect_failure_text(failed), c.message);
    }

    // Finding no board produces no text from the device layer, so the failure is set by hand. The
    // message must then stand by itself, without a colon and an empty tail.
    Connection none;
    none.failure = ConnectFailure::no_board;
    EXPECT_EQ(connect_failure_text(none), "No found any devices");
}
