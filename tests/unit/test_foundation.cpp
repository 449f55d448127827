// Settings, chip files, the log, and the shared register rules.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "model/chip_file.h"
#include "model/debug_targets.h"
#include "model/gpio_names.h"
#include "model/hex.h"
#include "model/iomux_write.h"
#include "model/log.h"
#include "model/recent.h"
#include "model/setting_record.h"
#include "model/settings.h"
#include "support/chip_json.h"
#include "support/temp_dir.h"

using namespace lumaro;

namespace {

// Binary mode keeps the bytes as given, which enciphered chip files and the exact comparisons
// need. The stream closes on return, so a test can read the file straight afterwards.
void write_text(const std::filesystem::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A file that cannot be read gives a visible marker, so a comparison fails with a readable message
// instead of using an empty optional.
std::string read_text(const std::filesystem::path& p) { return read_file_bytes(p).value_or("<missing>"); }

std::string to_hex(std::string_view bytes) {
    // Going through unsigned char makes each byte a number from 0 to 255 and so exactly two
    // digits: byte 10 gives "0a".
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

}  // namespace

TEST(Rc4, KnownAnswerVectors) {
    // Published test vectors of the cipher.
    EXPECT_EQ(to_hex(rc4_crypt("Key", "Plaintext")), "bbf316e8d940af0ad3");
    EXPECT_EQ(to_hex(rc4_crypt("Wiki", "pedia")), "1021bf0420");
    EXPECT_EQ(to_hex(rc4_crypt("Secret", "Attack at dawn")), "4543cb48deea40ac797757fb1333");
    // Each call starts from a fresh state, so it deciphers what it enciphered.
    EXPECT_EQ(rc4_crypt("kzu", rc4_crypt("kzu", "{\"chip\":\"X\"}")), "{\"chip\":\"X\"}");
}

TEST(ChipFile, DecodeRules) {
    struct Case {
        std::string text;
        bool loads;
    } cases[] = {
        {R"({"chip":"HVX","pin":{}})", true},
        {"\xEF\xBB\xBF{\"chip\":\"HVX\"}", false},  // byte-order mark
        {"{\"chip\":\"H\xC3\x28\"}", false},          // invalid UTF-8
        {"{\"chip\":\"\xC3\xA9\"}", true},            // valid UTF-8
        {R"({"pin":{}})", false},                     // no chip
        {R"([{"chip":"HVX"}])", false},               // an array
        {R"({"chip":"HVX",)", false},                 // broken JSON
    };
    for (const auto& c : cases) {
        // Each text is enciphered and deciphered with the same key, so a refusal comes from the
        // text itself and not from the cipher.
        auto doc = decode_chip_file(rc4_crypt("kzu", c.text), "kzu");
        EXPECT_EQ(doc.has_value(), c.loads) << c.text;
    }
    // RC4 has no means of noticing a wrong key; it just yields other bytes. The refusal comes from
    // those bytes not reading as a chip description.
    EXPECT_FALSE(decode_chip_file(rc4_crypt("abc", R"({"chip":"HVX"})"), "kzu"));
    // A missing or oversized key loads nothing rather than plain text or a crash.
    EXPECT_FALSE(decode_chip_file(R"({"chip":"HVX"})", ""));
    // RC4 keys end at 256 bytes, so 257 is the first length over the limit.
    EXPECT_FALSE(decode_chip_file(rc4_crypt("kzu", R"({"chip":"HVX"})"), std::string(257, 'k')));
    // The cipher throws on an empty key, whereas decode_chip_file above answers the same key with
    // an empty result. Callers of the decoder need no try block for it.
    EXPECT_THROW(rc4_crypt("", "x"), std::invalid_argument);
}

TEST(ChipFile, LoaderKeepsFirstChipAndOrder) {
    TempDir dir;
    auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    write_text(data / "a.jst", rc4_crypt("kzu", R"({"chip":"HV1","z":1,"a":2})"));
    write_text(data / "b.jst", rc4_crypt("kzu", R"({"chip":"HV1","second":true})"));
    // An undecodable .jst file must be passed over without stopping the load of its neighbours.
    write_text(data / "c.jst", "garbage");
    // This one would decode, but it has the wrong extension. HV9 must therefore be absent from the
    // map.
    write_text(data / "d.json", rc4_crypt("kzu", R"({"chip":"HV9"})"));
    auto map = load_chip_descriptions(data, "kzu");
    ASSERT_EQ(map.size(), 1u);
    const ChipValue* hv1 = map.find("HV1");
    ASSERT_TRUE(hv1);
    // Whichever file the listing gave first wins; both carry HV1.
    EXPECT_TRUE(hv1->contains("second") || hv1->contains("z"));
    // The order of a directory listing is unspecified, so the member order can be checked only
    // when a.jst won. Sorted members would begin with "a"; file order begins with "chip".
    if (hv1->contains("z")) {
        EXPECT_EQ(hv1->begin()->key(), "chip");
    }
    EXPECT_EQ(map.find("HV9"), nullptr);
}

TEST(Settings, ReadingRules) {
    TempDir dir;
    auto cfg = dir.path() / "config.json";
    struct Case {
        const char* text;
        const char* version;
        const char* language;
        bool complete;
        // Number of recent files taken over. A RECENT_FILES value that is not an object counts as
        // 0.
        size_t recent;
    } cases[] = {
        {R"({"APP_VERSION":"v2.5","LANGUAGE":"cn","RECENT_FILES":{"A":"a","B":"b"}})", "v2.5", "cn", true, 2},
        {R"({"LANGUAGE":"cn","RECENT_FILES":{"A":"a"}})", "v1.0", "eng", false, 0},
        {R"({"APP_VERSION":"v3","RECENT_FILES":{"A":"a"}})", "v3", "eng", false, 0},
        {R"({"APP_VERSION":"v3","LANGUAGE":"eng","RECENT_FILES":["A"]})", "v3", "eng", true, 0},
        {R"(not json)", "v1.0", "eng", false, 0},
    };
    for (const auto& c : cases) {
        write_text(cfg, c.text);
        // The rows show that the keys are taken in turn and that a missing one ends the reading.
        // Without APP_VERSION even a present LANGUAGE is ignored and the defaults v1.0 and eng
        // stand. Without LANGUAGE the version is kept, but the recent files are not. A
        // RECENT_FILES of the wrong type still leaves the settings complete.
        auto s = read_settings(cfg);
        EXPECT_EQ(s.app_version, c.version) << c.text;
        EXPECT_EQ(s.language, c.language) << c.text;
        EXPECT_EQ(s.complete, c.complete) << c.text;
        EXPECT_EQ(s.recent_files.is_object() ? s.recent_files.size() : 0u, c.recent) << c.text;
    }
    EXPECT_FALSE(read_settings(dir.path() / "missing.json").configs);
}

TEST(Settings, LanguageDeviceAndLogValues) {
    TempDir dir;
    auto cfg = dir.path() / "config.json";
    // The extra text is spliced in after LANGUAGE and before the closing brace, so it must start
    // with a comma or be empty.
    auto with = [&](const std::string& extra) {
        write_text(cfg, R"({"APP_VERSION":"v1","LANGUAGE":"CN")" + extra + "}");
        return read_settings(cfg);
    };
    EXPECT_FALSE(with("").chinese());  // only lower-case "cn" is Chinese
    // The device name is compared without regard to case, unlike the language above. Anything
    // other than OpenOCD, unknown names included, counts as not OpenOCD.
    EXPECT_TRUE(with(R"(,"DEVICE":"oPeNoCd")").device_openocd());
    EXPECT_FALSE(with(R"(,"DEVICE":"ADB")").device_openocd());
    EXPECT_FALSE(with(R"(,"DEVICE":"jtag")").device_openocd());
    // LOG goes by truthiness and not by type: a nonzero number or a nonempty string turns the file
    // on, while 0, "" and a missing key leave it off.
    EXPECT_TRUE(with(R"(,"LOG":1)").log_to_file());
    EXPECT_TRUE(with(R"(,"LOG":"yes")").log_to_file());
    EXPECT_FALSE(with(R"(,"LOG":"")").log_to_file());
    EXPECT_FALSE(with(R"(,"LOG":0)").log_to_file());
    EXPECT_FALSE(with("").log_to_file());
}

TEST(Settings, WriteBackKeepsUnknownKeysAndEscapes) {
    TempDir dir;
    auto cfg = dir.path() / "config.json";
    // MINE and LAST are keys the program does not know. They sit between known ones so that a
    // write that moved or dropped them would show.
    write_text(cfg, R"({"APP_VERSION":"v1","MINE":[1,2],"LANGUAGE":"eng","RECENT_FILES":[],"DEVICE":"openocd","LAST":"x"})");
    auto s = read_settings(cfg);
    Json recent = Json::object();
    recent["HV2200"] = "/opt/Lumaro/data/HV2200.jst";
    recent["HV\u00e9"] = "/home/d\u00e9v/data/HV\u00e9.jst";
    // The recent list replaces the old array in its old place, and the last argument sets DEVICE,
    // here rewritten from "openocd" to "OpenOCD".
    ASSERT_TRUE(write_settings_at_close(cfg, s, recent, true));
    EXPECT_EQ(read_text(cfg),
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
    ASSERT_TRUE(write_settings_at_close(cfg, s, Json::object(), false));
    // Only the two keys the program writes at close appear. The default version and language held
    // in memory are not put into the new file.
    EXPECT_EQ(read_text(cfg), "{\n    \"RECENT_FILES\": {},\n    \"DEVICE\": \"ADB\"\n}");

    write_text(cfg, "{ broken");
    auto broken = read_settings(cfg);
    EXPECT_TRUE(broken.unreadable);
    // A file that exists but does not parse may hold a user's half-finished edit, so the write is
    // refused and the text stays as it was. A missing file, by contrast, is created.
    EXPECT_FALSE(write_settings_at_close(cfg, broken, Json::object(), false));
    EXPECT_EQ(read_text(cfg), "{ broken");
}

TEST(Settings, AtomicWriteLeavesOldFileOnFailure) {
    TempDir dir;
    auto cfg = dir.path() / "sub" / "config.json";  // the folder does not exist
    EXPECT_FALSE(write_file_atomically(cfg, "{}"));
    EXPECT_FALSE(std::filesystem::exists(cfg));
    auto ok = dir.path() / "config.json";
    write_text(ok, "old");
    ASSERT_TRUE(write_file_atomically(ok, "new"));
    EXPECT_EQ(read_text(ok), "new");
    // The successful write must not leave its temporary file beside the target, so no name in the
    // folder may contain ".tmp".
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
}

TEST(Log, LineFormatAppendAndWholeLinesFromThreads) {
    TempDir dir;
    // Puts the log in a known state whatever ran before, so that the next record has nowhere to
    // go. The search for "before set-up" further down relies on this.
    discard_log();
    LOG_DEBUG("before set-up {}", 1);
    init_log(true, dir.path());
    LOG_DEBUG("first run {}", 42);
    init_log(true, dir.path());  // a second run of the same day appends
    LOG_DEBUG("second run");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Four threads with 200 records each give the 800 lines counted below. The hundred x's
            // at the end of a record reveal a line that was cut or mixed with another.
            for (int i = 0; i < 200; ++i) LOG_DEBUG("thread {} record {} {}", t, i, std::string(100, 'x'));
        });
    for (auto& th : threads) th.join();
    // Records may still sit in the logger's buffer, so the flush must come after the joins and
    // before the file is read.
    spdlog::default_logger()->flush();
    auto path = log_file_path(dir.path());
    EXPECT_EQ(path.parent_path().filename(), "Log");
    std::string text = read_text(path);
    EXPECT_EQ(text.find("before set-up"), std::string::npos);
    // Each line starts with the source file and the function that logged it. The text is therefore
    // tied to this file's name and to LOG_DEBUG standing directly in the test body; inside a
    // helper it would carry the helper's name.
    auto first = text.find("test_foundation.cpp:TestBody    first run 42\n");
    auto second = text.find("test_foundation.cpp:TestBody    second run\n");
    ASSERT_NE(first, std::string::npos) << text.substr(0, 300);
    // If the second init_log had truncated the file, the first record would be gone. Finding both
    // in this order shows that it appended.
    EXPECT_GT(second, first);
    std::istringstream lines(text);
    std::string line;
    int thread_lines = 0;
    while (std::getline(lines, line)) {
        if (line.find("thread ") == std::string::npos) continue;
        ++thread_lines;
        // A result of 0 from rfind with position 0 means that the line starts with this prefix.
        // The function is operator() because the threads log from a lambda.
        EXPECT_EQ(line.rfind("test_foundation.cpp:operator()    thread ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 100), std::string(100, 'x'));
    }
    EXPECT_EQ(thread_lines, 800);
    // Detaches the logger from this test's folder, so later tests do not log into it.
    discard_log();
}

TEST(Log, FallsBackToProgramDirWhenLogFolderCannotBeMade) {
    TempDir dir;
    // A regular file named Log makes it impossible to create the folder of that name. The path
    // must then lie directly in the program folder.
    write_text(dir.path() / "Log", "a file where the folder would go");
    EXPECT_EQ(log_file_path(dir.path()).parent_path(), dir.path());
}

TEST(Hex, ParsingRules) {
    EXPECT_EQ(parse_hex("0xFF0A"), 0xFF0Au);
    EXPECT_EQ(parse_hex("ff0a"), 0xFF0Au);
    EXPECT_EQ(parse_hex("0XfFfFfFfF"), 0xFFFFFFFFu);
    // "100000000" is 2^32, one more than 32 bits can hold, and must be refused rather than wrapped
    // to 0. A prefix without digits, a sign and a leading space are refused too.
    for (const char* bad : {"", "0x", "0x1g", "100000000", "-1", " 12"})
        EXPECT_THROW(parse_hex(bad), std::invalid_argument) << bad;
    // The prefix picks the base as in C: 0x means hex, a leading 0 means octal, so "010" is 8, and
    // anything else is decimal. Hence "ff" without a prefix is an error here, though parse_hex
    // takes it.
    EXPECT_EQ(parse_auto_base("0x10"), 16u);
    EXPECT_EQ(parse_auto_base("10"), 10u);
    EXPECT_EQ(parse_auto_base("010"), 8u);
    EXPECT_EQ(parse_auto_base("0"), 0u);
    EXPECT_THROW(parse_auto_base("ff"), std::invalid_argument);
    EXPECT_EQ(hex_lower(0xFD5F8000u), "0xfd5f8000");
    EXPECT_EQ(hex_lower(0), "0x0");
}

TEST(GpioNames, Forms) {
    // The member form drops the underscore and keeps the case of the letters. gpio_function_name
    // goes the other way and puts the underscore back before the last letter and digit.
    EXPECT_EQ(gpio_member_name("gpio0_a3"), "gpio0a3");
    EXPECT_EQ(gpio_member_name("GPIO4_D7"), "GPIO4D7");
    EXPECT_EQ(gpio_function_name("gpio0a3"), "gpio0_a3");
    EXPECT_TRUE(is_gpio_function_name("GpIo1_b2"));
    EXPECT_FALSE(is_gpio_function_name("uart2_tx"));
    // Shorter than the "gpio" prefix, so the check must cope with a name that ends too soon.
    EXPECT_FALSE(is_gpio_function_name("gpi"));
}

TEST(SettingRecord, NamesAndFieldValuesOfBothForms) {
    // The upper half of each setting is a write mask and the lower half holds the value. For
    // offset 4 and length 2 the mask is 0x0030, and "down" has 0x0020 below it, which shifted
    // right by 4 gives 2.
    const ChipDoc single = chip_text(R"({"address":"0xfd5f9000","offset":4,"length":2,
        "none":"0x00300000","up":"0x00300010","down":"0x00300020"})");
    EXPECT_EQ(setting_names(single), (std::vector<std::string>{"none", "up", "down"}));
    EXPECT_EQ(setting_field_value(single, "down"), 2u);
    // This is a word as read from the register, with bits set all around the field. Bits 4 and 5
    // of 0x1F are 1 and 0, so the result is 1 and nothing from the other bits may leak in.
    EXPECT_EQ(field_value(single, 0xFFFFFF1Fu), 1u);

    // Members may come in any order among the first three.
    const ChipDoc reordered = chip_text(R"({"length":1,"offset":0,"address":"ff","on":"0x1"})");
    // Address, offset and length describe the field and are never listed as settings. With nothing
    // else in the record, the list is empty.
    EXPECT_EQ(setting_names(reordered), (std::vector<std::string>{"on"}));
    EXPECT_TRUE(setting_names(chip_text(R"({"address":"ff","offset":0,"length":1})")).empty());

    // Two records of lengths 2 and 1: bit 2 comes from the second record.
    const ChipDoc array = chip_text(R"([
        {"address":"0xfd5fa000","offset":0,"length":2,"level0":"0x00030000","level5":"0x00030001"},
        {"address":"0xfd5fa004","offset":8,"length":1,"level0":"0x01000000","level5":"0x01000100"}])");
    EXPECT_EQ(setting_names(array), (std::vector<std::string>{"level0", "level5"}));
    // The first record gives 0b01 from bits 0 and 1. The second gives 1 from bit 8, which moves up
    // by the first record's length of 2 to become 0b100, and together they make 0b101.
    EXPECT_EQ(setting_field_value(array, "level5"), 0b101u);
    // The same joining, but from register words, one for each record and in the records' order:
    // 0x2 gives 0b10, and 0x100 gives 1 at bit 2.
    EXPECT_EQ(joined_field_value(array, {0x2u, 0x100u}), 0b110u);
    EXPECT_THROW(setting_field_value(array, "level9"), std::exception);
}

TEST(IomuxWrite, WordAndCompanion) {
    // The upper half enables writing of the bits that the lower half sets. Width 4 at offset 4
    // gives the mask 0x00F0 above and 2 << 4 = 0x0020 below, so the register's other fields stay
    // untouched.
    EXPECT_EQ(mux_write_word(4, 4, 2), 0x00F00020u);
    EXPECT_EQ(mux_write_word(12, 4, 0xF), 0xF000F000u);
    EXPECT_EQ(mux_write_word(0, 4, 0), 0x000F0000u);  // clearing writes the mask alone
    const ChipDoc regs = chip_text(R"({
        "GRF_GPIO1A_IOMUX_L": {"address": 4294901760, "fields": ["gpio1a0_sel"], "gpio1a0_sel": [0, 4]},
        "GRF_GPIO1A_IOMUX_L2": {"address": 4294901764, "fields": ["gpio1a0_sel2"], "gpio1a0_sel2": [8, 4]},
        "GRF_GPIO1B_IOMUX_L": {"address": 4294901768, "fields": ["gpio1b0_sel"], "gpio1b0_sel": [0, 4]},
        "GRF_GPIO1B_IOMUX_L2": {"address": 4294901772, "fields": ["other"], "other": [0, 4]}})");
    // The companion is found by adding "2" to both the register's and the field's name. Both must
    // exist, and the field must be in that register's list.
    auto c = companion_field(regs, "GRF_GPIO1A_IOMUX_L", "gpio1a0_sel");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->address, 0xFFFF0004u);
    // The field at offset 8 gives the mask 0x0F00, and the lower half 0x0800 means that
    // kCompanionValue is 8.
    EXPECT_EQ(mux_write_word(c->offset, c->width, kCompanionValue), 0x0F000800u);
    EXPECT_FALSE(companion_field(regs, "GRF_GPIO1A_IOMUX_L2", "gpio1a0_sel2"));  // ends in "2"
    EXPECT_FALSE(companion_field(regs, "GRF_GPIO1B_IOMUX_L", "gpio1b0_sel"));    // field not listed
    EXPECT_FALSE(companion_field(regs, "GRF_GPIO9_IOMUX", "gpio9a0_sel"));      // no register
}

TEST(RecentMgr, Operations) {
    // The first argument is the id of the front entry, the second the most entries held.
    RecentMgr r(150, 5);
    for (const char* n : {"A", "B", "C", "D", "E", "F", "G"}) r.add(n, std::string("p") + n);
    // Each later member replaces the fifth.
    auto e = r.entries();
    // A to E fill the list, then F takes E's place and G takes F's, leaving A, B, C, D, G.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[3].name, "D");
    EXPECT_EQ(e[4].name, "G");
    // Adding a name already present is refused and leaves its path alone: the last check still
    // shows "pA".
    EXPECT_FALSE(r.add("A", "x"));
    r.open("C", "pC2");  // present: moved to the front, nothing dropped
    e = r.entries();
    EXPECT_EQ(e[0].name, "C");
    // Ids belong to positions and not to names. C came third but has the first id once it is in
    // front.
    EXPECT_EQ(e[0].id, 150);
    EXPECT_EQ(*r.get("C"), "pC2");
    EXPECT_EQ(r.size(), 5u);
    r.open("Z", "pZ");  // absent and full: the last goes
    e = r.entries();
    EXPECT_EQ(e[0].name, "Z");
    EXPECT_EQ(e[4].name, "D");
    EXPECT_FALSE(r.get("G"));
    // This pushes D out and leaves Y, Z, C, A, B. filterdata then drops Y for its empty path, so
    // four entries remain, front first.
    r.open("Y", "");
    r.filterdata();
    EXPECT_FALSE(r.get("Y"));
    EXPECT_EQ(r.DictData().dump(), R"({"Z":"pZ","C":"pC2","A":"pA","B":"pB"})");
}

TEST(DebuggerTargets, TableOfNineChipsAndEightTargets) {
    EXPECT_EQ(debugger_target("HV2200"), "hv2200");
    EXPECT_EQ(debugger_target("HV2200S"), "hv2200");  // the derivative shares its base chip's target
    EXPECT_EQ(debugger_target("HV5300"), "hv5300");
    // The lookup is case-sensitive, and a name outside the table gives an empty result, not a
    // default target.
    EXPECT_FALSE(debugger_target("hv2200"));  // names as the chip descriptions spell them
    EXPECT_FALSE(debugger_target("HVT100"));
}
