#pragma once
// The one adb server of this test process. On first use it moves adb to a
// server port of its own (ANDROID_ADB_SERVER_PORT) and a fresh HOME, so the
// server's key and the user's own adb server are never touched, and starts
// the server. It is killed (`adb kill-server`) when the process ends.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace lumaro {

class AdbServer {
public:
    // Starts the server on the first call. Throws std::runtime_error when
    // there is no adb or its server does not start.
    static AdbServer& instance();

    // The system's adb client (`command -v adb`).
    const std::filesystem::path& adb() const { return _adb; }
    uint16_t port() const { return _port; }

    // Runs the client against this server.
    ToolRun run(const std::vector<std::string>& args, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

    // The state `adb devices` shows for serial ("" when it is not listed).
    std::string state_of(const std::string& serial) const;

    AdbServer(const AdbServer&) = delete;
    AdbServer& operator=(const AdbServer&) = delete;

private:
    AdbServer();
    ~AdbServer();

    std::filesystem::path _adb;
    std::filesystem::path _home;
    uint16_t _port = 0;
};

}  // namespace lumaro
