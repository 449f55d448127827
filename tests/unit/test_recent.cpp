// The recent-chips list.
#include <gtest/gtest.h>

#include "model/recent.h"
#include "model/json.h"

using namespace lumaro;

TEST(RecentMgr, Operations) {
    RecentMgr r(150, 5);
    for (const char* n : {"A", "B", "C", "D", "E", "F", "G"}) r.add(n, std::string("p") + n);
    // Each later member replaces the fifth.
    auto e = r.entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[3].name, "D");
    EXPECT_EQ(e[4].name, "G");
    EXPECT_FALSE(r.add("A", "x"));
    r.open("C", "pC2");  // present: moved to the front, nothing dropped
    e = r.entries();
    EXPECT_EQ(e[0].name, "C");
    EXPECT_EQ(e[0].id, 150);
    EXPECT_EQ(*r.get("C"), "pC2");
    EXPECT_EQ(r.size(), 5u);
    r.open("Z", "pZ");  // absent and full: the last goes
    e = r.entries();
    EXPECT_EQ(e[0].name, "Z");
    EXPECT_EQ(e[4].name, "D");
    EXPECT_FALSE(r.get("G"));
    r.open("Y", "");
    r.filterdata();
    EXPECT_FALSE(r.get("Y"));
    EXPECT_EQ(r.DictData().dump(), R"({"Z":"pZ","C":"pC2","A":"pA","B":"pB"})");
}
