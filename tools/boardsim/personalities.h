#pragma once
// The simulator's faces, chosen by the name it is started as.
#include <filesystem>
#include <string>
#include <vector>

#include "profile.h"

namespace boardsim {

// `adb [-s SERIAL] devices | root | shell [COMMAND...]`
int run_adb(const Profile& profile, const std::vector<std::string>& args);

// `lumaro-boardsim adbd [--profile FILE] [--port N] [--state device|unauthorized|offline]`:
// the board's adbd on 127.0.0.1 for the real adb server to `adb connect` to.
// Prints the port it listens on, then serves until SIGTERM or SIGINT.
int run_adbd(const std::filesystem::path& default_profile, const std::vector<std::string>& args);

// `openocd -r TARGET` (the bundled server, with `io`) or `openocd -f FILE
// [-c COMMAND]` (a stock OpenOCD): the debugger's telnet server on 127.0.0.1,
// on the configuration's telnet_port or else the profile's ocd_port.
int run_openocd(const Profile& profile, const std::vector<std::string>& args);

}  // namespace boardsim
