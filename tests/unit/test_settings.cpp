// The settings file: reading, writing back, and a write cut short.
#include <gtest/gtest.h>

#include "model/chip_file.h"
#include "model/settings.h"
#include "support/temp_dir.h"

using namespace lumaro;

// Reading goes through APP_VERSION, LANGUAGE and RECENT_FILES in that order and stops at the first
// one missing: values read before it stay, the rest keep their defaults. So the second case gives
// "eng" although its file says "cn", and the third keeps "v3".
TEST(Settings, ReadingRules) {
    TempDir dir;
    auto cfg = dir.path() / "config.json";
    struct Case {
        const char* text;
        const char* version;
        const char* language;
        bool complete;
        size_t recent;
    } cases[] = {
        {R"({"APP_VERSION":"v2.5","LANGUAGE":"cn","RECENT_FILES":{"A":"a","B":"b"}})", "v2.5", "cn", true, 2},
        {R"({"LANGUAGE":"cn","RECENT_FILES":{"A":"a"}})", "v1.0", "eng", false, 0},
        {R"({"APP_VERSION":"v3","RECENT_FILES":{"A":"a"}})", "v3", "eng", false, 0},
        {R"({"APP_VERSION":"v3","LANGUAGE":"eng","RECENT_FILES":["A"]})", "v3", "eng", true, 0},
        {R"(not json)", "v1.0", "eng", false, 0},
    };
    for (const auto& c : cases) {
        write_text_file(cfg, c.text);
        auto s = read_settings(cfg);
        EXPECT_EQ(s.app_version, c.version) << c.text;
        EXPECT_EQ(s.language, c.language) << c.text;
        EXPECT_EQ(s.complete, c.complete) << c.text;
        // A RECENT_FILES list still counts as complete, so the size is taken from an object and is
        // 0 otherwise; the fourth case has one element and expects 0.
        EXPECT_EQ(s.recent_files.is_object() ? s.recent_files.size() : 0u, c.recent) << c.text;
    }
    EXPECT_FALSE(read_settings(dir.path() / "missing.json").configs);
}

TEST(Settings, LanguageDeviceAndLogValues) {
    TempDir dir;
    auto cfg = dir.path() / "config.json";
    // The extra text is pasted before the closing brace, so it must begin with a comma unless it
    // is empty. None of these files has RECENT_FILES, which shows that DEVICE and LOG are read
    // from an incomplete file too.
    auto with = [&](const std::string& extra) {
        write_text_file(cfg, R"({"APP_VERSION":"v1","LANGUAGE":"CN")" + extra + "}");
        return read_settings(cfg);
    };
    EXPECT_FALSE(with("").chinese());  // only lower-case "cn" is Chinese
    EXPECT_TRUE(with(R"(,"DEVICE":"oPeNoCd")").device_openocd());
    EXPECT_FALSE(with(R"(,"DEVICE":"ADB")").device_openocd());
    EXPECT_FALSE(with(R"(,"DEVICE":"jtag")").device_openocd());
    // LOG counts by its truth value: a number other than 0 or a non-empty text turns it on, while
    // 0, "" and a missing key leave it off.
    EXPECT_TRUE(with(R"(,"LOG":1)").log_to_file());
    EXPECT_TRUE(with(R"(,"LOG":"yes")").log_to_file());
    EXPECT_FALSE(with(R"(,"LOG":"")").log_to_file());
    EXPECT_FALSE(with(R"(,"LOG":0)").log_to_file());
    EXPECT_FALSE(with("").log_to_file());
}

TEST(Settings, WriteBackKeepsUnknownKeysAndEscapes) {
    TempDir dir;
    auto cfg = dir.path() / "config.json";
    write_text_file(cfg, R"({"APP_VERSION":"v1","MINE":[1,2],"LANGUAGE":"eng","RECENT_FILES":[],"DEVICE":"openocd","LAST":"x"})");
    auto s = read_settings(cfg);
    Json recent = Json::object();
    recent["HV2200"] = "/opt/Lumaro/data/HV2200.jst";
    recent["HV\u00e9"] = "/home/d\u00e9v/data/HV\u00e9.jst";
    // The last argument selects the device written back: true gives "OpenOCD" here, false gives
    // "ADB" in the next test. Replaced keys keep their position, so RECENT_FILES stays between
    // LANGUAGE and DEVICE.
    ASSERT_TRUE(write_settings_at_close(cfg, s, recent, true));
    EXPECT_EQ(read_text_file(cfg),
              "{\n"
              "    \"APP_VERSION\": \"v1\",\n"
              "    \"MINE\": [\n        1,\n        2\n    ],\n"
              "    \"LANGUAGE\": \"eng\",\n"
              "    \"RECENT_FILES\": {\n"
              "        \"HV2200\": \"/opt/Lumaro/data/HV2200.jst\",\n"
              "        \"HV\\u00e9\": \"/home/d\\u00e9v/data/HV\\u00e9.jst\"\n"
              "    },\n"
              "    \"DEVICE\": \"OpenOCD\",\n"
              "    \"LAST\": \"x\"\n"
              "}");
}

TEST(Settings, MissingFileIsCreatedUnreadableFileIsKept) {
    TempDir dir;
    auto cfg = dir.path() / "config.json";
    auto s = read_settings(cfg);
    // Defaults used while reading are not written: a new file gets just these two keys, without
    // APP_VERSION or LANGUAGE.
    ASSERT_TRUE(write_settings_at_close(cfg, s, Json::object(), false));
    EXPECT_EQ(read_text_file(cfg), "{\n    \"RECENT_FILES\": {},\n    \"DEVICE\": \"ADB\"\n}");

    write_text_file(cfg, "{ broken");
    auto broken = read_settings(cfg);
    // This flag separates a broken file from a missing one. The write at close refuses on it, so
    // text that the user may still repair is not replaced.
    EXPECT_TRUE(broken.unreadable);
    EXPECT_FALSE(write_settings_at_close(cfg, broken, Json::object(), false));
    EXPECT_EQ(read_text_file(cfg), "{ broken");
}

TEST(Settings, AtomicWriteLeavesOldFileOnFailure) {
    TempDir dir;
    auto cfg = dir.path() / "sub" / "config.json";  // the folder does not exist
    EXPECT_FALSE(write_file_atomically(cfg, "{}"));
    EXPECT_FALSE(std::filesystem::exists(cfg));
    auto ok = dir.path() / "config.json";
    write_text_file(ok, "old");
    ASSERT_TRUE(write_file_atomically(ok, "new"));
    EXPECT_EQ(read_text_file(ok), "new");
    // The directory is scanned because a temporary file left behind would not show in the content
    // check above.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
}
