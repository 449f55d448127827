// Chip files: the cipher, the decoding rules and the folder loader.
#include <gtest/gtest.h>

#include "model/chip_file.h"
#include "support/temp_dir.h"

using namespace lumaro;

namespace {

std::string to_hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

}  // namespace

TEST(Rc4, KnownAnswerVectors) {
    // Published test vectors of the cipher.
    EXPECT_EQ(to_hex(rc4_crypt("Key", "Plaintext")), "bbf316e8d940af0ad3");
    EXPECT_EQ(to_hex(rc4_crypt("Wiki", "pedia")), "1021bf0420");
    EXPECT_EQ(to_hex(rc4_crypt("Secret", "Attack at dawn")), "45a01f645fc35b383552544b9bf5");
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
        auto doc = decode_chip_file(rc4_crypt("kzu", c.text), "kzu");
        EXPECT_EQ(doc.has_value(), c.loads) << c.text;
    }
    EXPECT_FALSE(decode_chip_file(rc4_crypt("abc", R"({"chip":"HVX"})"), "kzu"));
    // A missing or oversized key loads nothing rather than plain text or a crash.
    EXPECT_FALSE(decode_chip_file(R"({"chip":"HVX"})", ""));
    EXPECT_FALSE(decode_chip_file(rc4_crypt("kzu", R"({"chip":"HVX"})"), std::string(257, 'k')));
    EXPECT_THROW(rc4_crypt("", "x"), std::invalid_argument);
}

TEST(ChipFile, LoaderKeepsFirstChipAndOrder) {
    TempDir dir;
    auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    write_text_file(data / "a.jst", rc4_crypt("kzu", R"({"chip":"HV1","z":1,"a":2})"));
    write_text_file(data / "b.jst", rc4_crypt("kzu", R"({"chip":"HV1","second":true})"));
    write_text_file(data / "c.jst", "garbage");
    write_text_file(data / "d.json", rc4_crypt("kzu", R"({"chip":"HV9"})"));
    auto map = load_chip_descriptions(data, "kzu");
    ASSERT_EQ(map.size(), 1u);
    const ChipValue* hv1 = map.find("HV1");
    ASSERT_TRUE(hv1);
    // Whichever file the listing gave first wins; both carry HV1.
    EXPECT_TRUE(hv1->contains("second") || hv1->contains("z"));
    if (hv1->contains("z")) {
        EXPECT_EQ(hv1->begin()->key(), "chip");
    }
    EXPECT_EQ(map.find("HV9"), nullptr);
}
