#pragma once
// /sys/kernel/debug/regulator/regulator_summary as a kernel of 4.20 or later prints it.
#include <string>
#include <vector>

#include "profile.h"

namespace boardsim {

std::string regulator_summary(const std::vector<Regulator>& regulators);

}  // namespace boardsim
