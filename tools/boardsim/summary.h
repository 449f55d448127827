#pragma once
// /sys/kernel/debug/regulator/regulator_summary as the kernel prints it.
#include <string>
#include <vector>

#include "profile.h"

namespace boardsim {

enum class SummaryFormat {
    Current,  // kernel 4.20 and later: opmode column, consumer use and current
    Old,      // before 4.20: no opmode, consumers show only min and max
};

// The profile's "summary_format" ("old" or anything else).
SummaryFormat summary_format(const Profile& profile);

std::string regulator_summary(const std::vector<Regulator>& regulators, SummaryFormat format = SummaryFormat::Current);

}  // namespace boardsim
