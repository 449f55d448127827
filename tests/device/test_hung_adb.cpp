// An adb client that never ends (a server that hangs, a USB stack that does
// not answer) must not hold Connect for good: its command is killed at the
// deadline and Connect fails saying so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <future>

#include "device/connect.h"
#include "support/executable_file.h"
#include "support/temp_dir.h"

namespace lumaro {
namespace {

// A program directory whose bin/linux/adb is this shell script. It notes its
// process id before it hangs, so the test can tell that nothing is left.
class HungAdb {
public:
    explicit HungAdb(const std::string& body) {
        std::filesystem::create_directories(bin());
        write_executable(bin() / "adb", "#!/bin/sh\necho $$ > \"" + pid_file().string() + "\"\n" + body);
    }
    std::filesystem::path program_dir() const { return _dir.path(); }
    std::filesystem::path bin() const { return _dir.path() / "bin" / "linux"; }
    std::filesystem::path pid_file() const { return _dir.path() / "adb.pid"; }
    // The hung command's process still exists (running, or never reaped).
    bool left_behind() const {
        pid_t pid = 0;
        std::ifstream(pid_file()) >> pid;
        return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
    }

private:
    TempDir _dir;
};

TEST(HungAdb, ConnectFailsAtTheDeadlineAndLeavesNoProcess) {
    struct Case {
        const char* what;
        std::string script;
        std::string cause;
    };
    const std::string adb_deadline = "adb did not answer within 10 s";
    const Case cases[] = {
        {"adb devices never ends", "exec sleep 600\n", adb_deadline},
        // The shell says it is not root (its first line's end marker is the
        // last word of that line), so adb root is asked, and never ends.
        {"adb root never ends",
         "case \" $* \" in\n"
         "  *\" devices \"*) printf 'List of devices attached\\nhung-1\\tdevice\\n\\n' ;;\n"
         "  *\" shell \"*) read line; set -- $line; while [ $# -gt 2 ]; do shift; done\n"
         "     printf '2000\\nusage: io\\n%s 1\\n' \"$1\"; exec sleep 600 ;;\n"
         "  *) exec sleep 600 ;;\n"
         "esac\n",
         adb_deadline},
        // The shell starts and never prints the end marker of its first command.
        {"adb shell never answers",
         "case \" $* \" in\n"
         "  *\" devices \"*) printf 'List of devices attached\\nhung-1\\tdevice\\n\\n' ;;\n"
         "  *\" root \"*) echo 'adbd is already running as root' ;;\n"
         "  *) exec sleep 600 ;;\n"
         "esac\n",
         "the board's shell did not start: the board stopped answering"},
    };
    // All wait out their deadlines at once.
    std::vector<std::unique_ptr<HungAdb>> adbs;
    std::vector<std::future<Connection>> connecting;
    for (const Case& c : cases) {
        adbs.push_back(std::make_unique<HungAdb>(c.script));
        ConnectRequest request;
        request.program_dir = adbs.back()->program_dir();
        request.chip = "HV2200";
        connecting.push_back(std::async(std::launch::async, [request] { return connect_device(request); }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        Connection connection = connecting[i].get();
        EXPECT_EQ(connection.failure, ConnectFailure::other);
        EXPECT_EQ(connection.cause, cases[i].cause);
        EXPECT_EQ(connect_failure_text(connection), "Connection failed: " + cases[i].cause);
        EXPECT_FALSE(connection.device && connection.device->HasConnected());
        EXPECT_FALSE(adbs[i]->left_behind());
    }
}

}  // namespace
}  // namespace lumaro
