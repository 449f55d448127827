#pragma once
// The simulator's faces, chosen by the name it is started as.
#include <string>
#include <vector>

#include "profile.h"

namespace boardsim {

// `adb [-s SERIAL] devices | root | shell [COMMAND...]`
int run_adb(const Profile& profile, const std::vector<std::string>& args);

// `openocd -r TARGET`: the debugger's telnet server on 127.0.0.1:ocd_port.
int run_openocd(const Profile& profile, const std::vector<std::string>& args);

}  // namespace boardsim
