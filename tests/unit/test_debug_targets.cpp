// The debugger targets of each chip.
#include <gtest/gtest.h>

#include "model/debug_targets.h"

using namespace lumaro;

TEST(DebuggerTargets, TableOfNineChipsAndEightTargets) {
    EXPECT_EQ(debugger_target("HV2200"), "hv2200");
    EXPECT_EQ(debugger_target("HV2200S"), "hv2200");  // the derivative shares its base chip's target
    EXPECT_EQ(debugger_target("HV5300"), "hv5300");
    EXPECT_FALSE(debugger_target("hv2200"));  // names as the chip descriptions spell them
    EXPECT_FALSE(debugger_target("HVT100"));
}
