// The read-only chip document: what it reads, what it refuses, and the
// accessors the readers of a chip description rely on.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "model/chip_doc.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

// Whether the JSON library accepts the text; the document accepts the same.
bool library_reads(const std::string& text) {
    try {
        // A cast to void does not quiet the library's unused-result warning.
        [[maybe_unused]] const Json doc = Json::parse(text);
        return true;
    } catch (const Json::parse_error&) {
        return false;
    }
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(ChipDoc, SameDocumentAsTheLibraryParser) {
    // Members out of alphabetical order, a small and a large object with a
    // repeated name, every kind of value.
    std::string members;
    for (int i = 0; i < 40; ++i) members += fmt::format("\"k{}\": [{}, \"v\", {{\"x\": {}.5}}],", 39 - i, i, i);
    const std::string texts[] = {
        "{" + members +
            R"("dup": 1, "k3": "again", "n": null, "t": true, "f": false, "u": 18446744073709551615, "i": -7,)"
            R"("e": {}, "a": [], "s": "tab\there \u00e9 \ud83d\ude00", "small": {"b": 1, "a": 2, "b": 3}})",
        R"([1, -0, 2.5e3, "x", [[]], {"": ""}])",
        R"("just a string")",
        "  17  ",
    };
    for (const auto& text : texts) {
        auto ours = ChipDoc::parse(text);
        ASSERT_TRUE(ours) << text;
        // Member order kept; a repeated name keeps its first place and takes
        // the later value.
        EXPECT_EQ(ours->root().to_json().dump(), Json::parse(text).dump()) << text;
    }
    auto doc = ChipDoc::parse(texts[0]);
    EXPECT_EQ((*doc)["k3"], "again");
    EXPECT_EQ(doc->root().begin()->key(), "k39");
    EXPECT_EQ((*doc)["small"].size(), 2u);
    EXPECT_EQ((*doc)["small"]["b"], 3);
    EXPECT_EQ((*doc)["small"].begin()->key(), "b");
}

// Lookups by name answer the same whatever the object's size: small objects
// are walked, larger ones go through an index of their names, also where
// repeated names shrink an object back under the walking size.
TEST(ChipDoc, FindsEveryMemberAndNoOtherAtAnySize) {
    struct Case {
        size_t members;
        size_t repeats;  // names given a second time, with a new value
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{16, 0}, Case{17, 0}, Case{17, 1}, Case{33, 20},
                         Case{1000, 0}, Case{5000, 700}}) {
        std::string text = "{";
        for (size_t i = 0; i < c.members; ++i) text += fmt::format("\"gpio{}\": {},", i, i);
        for (size_t i = 0; i < c.repeats; ++i) text += fmt::format("\"gpio{}\": {},", i * 3 % c.members, 100000 + i);
        text += "\"\": -1}";
        const auto doc = ChipDoc::parse(text);
        ASSERT_TRUE(doc);
        const ChipValue& object = doc->root();
        ASSERT_EQ(object.size(), c.members + 1) << c.members;
        EXPECT_EQ(object.to_json().dump(), Json::parse(text).dump()) << c.members;
        for (const ChipMember m : object.items()) {
            auto it = object.find(m.key());
            ASSERT_NE(it, object.end()) << m.key();
            EXPECT_EQ(&*it, &m.value()) << m.key();
        }
        EXPECT_EQ(object.at(""), -1);
        for (std::string_view absent : {"gpio", "gpio00", "Gpio1", "gpio1 ", "gpio999999", "x"})
            EXPECT_FALSE(object.contains(absent)) << absent << " in " << c.members;
        EXPECT_THROW((void)object.at("gpio-1"), std::out_of_range);
    }
}

TEST(ChipDoc, RefusesWhatTheLibraryRefuses) {
    const std::string texts[] = {
        "", "{", R"({"a":})", "[1,]", R"({"a":1} x)", "01", "1.", "-", "[1 2]", R"({"a" 1})", R"({a:1})",
        "\"\\x\"", "\"tab\there\"", "\"\\ud800\"", "\"\\udc00\\ud800\"", "tru", "nul", "[\"\\u12\"]",
        "\"\\u0000\"", R"({"a":{"b":[{"c":null}]}})", "1e5", "-0.0",
    };
    for (const auto& text : texts) EXPECT_EQ(ChipDoc::parse(text).has_value(), library_reads(text)) << text;
}

TEST(ChipDoc, RefusesTextThatIsNotStrictUtf8) {
    const char* texts[] = {
        "\"\xC3\x28\"",          // a lead byte without its continuation
        "\"\xC0\xAF\"",          // overlong
        "\"\xED\xA0\x80\"",      // a surrogate
        "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
        "\"\xE2\x82\"",          // cut short
        "\"\xFF\"",
    };
    for (const char* text : texts) EXPECT_FALSE(ChipDoc::parse(text)) << text;
    EXPECT_TRUE(ChipDoc::parse("\"\xF0\x9F\x98\x80 \xC3\xA9\""));
}

TEST(ChipDoc, NestingBeyondTheLimitIsRefusedWithoutHarm) {
    EXPECT_TRUE(ChipDoc::parse(nested(ChipDoc::kMaxDepth)));
    EXPECT_FALSE(ChipDoc::parse(nested(ChipDoc::kMaxDepth + 1)));
    // Deep enough to exhaust a stack if anything recursed over it.
    EXPECT_FALSE(ChipDoc::parse(nested(1'000'000)));
    EXPECT_FALSE(ChipDoc::parse(std::string(1'000'000, '[')));
    std::string objects;
    for (int i = 0; i < 200'000; ++i) objects += R"({"a":)";
    EXPECT_FALSE(ChipDoc::parse(objects + "1" + std::string(200'000, '}')));
}

TEST(ChipDoc, Accessors) {
    auto doc = ChipDoc::parse(R"({"chip": "HV1", "n": 5, "neg": -5, "f": 2.75, "t": true, "z": null,
                                  "list": ["a", "b", 3], "obj": {"y": 1, "x": 2}, "empty": {}})");
    ASSERT_TRUE(doc);
    const ChipValue& c = doc->root();
    EXPECT_TRUE(c.is_object());
    EXPECT_EQ(c.size(), 9u);
    EXPECT_EQ(c["chip"].get<std::string>(), "HV1");
    EXPECT_EQ(c.at("chip").str(), "HV1");
    EXPECT_STREQ(c["chip"].str().c_str(), "HV1");
    EXPECT_EQ(c["chip"], "HV1");
    EXPECT_FALSE(c["n"] == "5");

    // Integers without a sign are unsigned, as the JSON library reads them;
    // any number converts to any arithmetic type.
    EXPECT_TRUE(c["n"].is_number_unsigned());
    EXPECT_TRUE(c["n"].is_number_integer());
    EXPECT_FALSE(c["neg"].is_number_unsigned());
    EXPECT_TRUE(c["neg"].is_number_integer());
    EXPECT_TRUE(c["f"].is_number_float());
    EXPECT_FALSE(c["f"].is_number_integer());
    EXPECT_EQ(c["n"].get<unsigned>(), 5u);
    EXPECT_EQ(c["neg"].get<int64_t>(), -5);
    EXPECT_EQ(c["f"].get<int>(), 2);
    EXPECT_EQ(c["f"].get<double>(), 2.75);
    EXPECT_EQ(c["n"], 5);
    EXPECT_EQ(c["neg"], -5);
    EXPECT_FALSE(c["neg"] == 5u);
    EXPECT_TRUE(c["t"].get<bool>());
    EXPECT_TRUE(c["z"].is_null());
    EXPECT_EQ(c["z"].size(), 0u);
    EXPECT_EQ(c["n"].size(), 1u);
    // A single value iterates over itself, null over nothing, as with the
    // JSON library.
    EXPECT_EQ(std::distance(c["chip"].begin(), c["chip"].end()), 1);
    EXPECT_EQ(*c["chip"].begin(), "HV1");
    EXPECT_EQ(c["z"].begin(), c["z"].end());

    const ChipValue& list = c["list"];
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], "a");
    EXPECT_EQ(list.front(), "a");
    EXPECT_EQ(list.back(), 3);
    EXPECT_EQ(std::find(list.begin(), list.end(), std::string_view("b")) - list.begin(), 1);
    EXPECT_TRUE(c["empty"].empty());

    // Members in file order, with their names.
    std::vector<std::string> names;
    for (const auto& [name, value] : c["obj"].items()) names.push_back(name + "=" + std::to_string(value.get<int>()));
    EXPECT_EQ(names, (std::vector<std::string>{"y=1", "x=2"}));
    auto x = c["obj"].find("x");
    ASSERT_NE(x, c["obj"].end());
    EXPECT_EQ(x->key(), "x");
    EXPECT_EQ(x->value(), 2);
    EXPECT_EQ(c.find("missing"), c.end());
    EXPECT_TRUE(c.contains("obj"));
    EXPECT_EQ(c.count("missing"), 0u);
    EXPECT_FALSE(list.contains("a"));  // only objects have members
    EXPECT_EQ(c["obj"].dump(), R"({"y":1,"x":2})");

    // A missing member or element, or a value of another kind, throws
    // instead of reading past the document.
    EXPECT_THROW(c.at("missing"), std::out_of_range);
    EXPECT_THROW(c["missing"], std::out_of_range);
    EXPECT_THROW(list.at(3), std::out_of_range);
    EXPECT_THROW(chip_doc(Json::array()).root().back(), std::out_of_range);
    EXPECT_THROW(c["n"].get<std::string>(), std::domain_error);
    EXPECT_THROW(c["chip"].get<int>(), std::domain_error);
    EXPECT_THROW(c["n"].get<bool>(), std::domain_error);
    EXPECT_THROW(list["a"], std::domain_error);
    EXPECT_THROW(c[0], std::domain_error);
}

TEST(ChipDoc, ValuesOutliveTheParserAndMoves) {
    ChipParser parser;
    auto first = parser.parse(R"({"chip": "HV1", "pin": {"P1": "gpio0_a1"}})");
    ASSERT_TRUE(first);
    const ChipValue* pin = &(*first)["pin"];
    // The parser's working memory is reused for the next text; the first
    // document has its own copy of every name and string.
    auto second = parser.parse(R"({"chip": "HV2", "pin": {"P9": "gpio9_d7"}})");
    ASSERT_TRUE(second);
    std::vector<ChipDoc> docs;
    docs.push_back(std::move(*first));
    docs.push_back(std::move(*second));
    EXPECT_EQ(pin->at("P1"), "gpio0_a1");
    EXPECT_EQ(&docs[0]["pin"], pin);
    EXPECT_EQ(docs[1]["pin"]["P9"], "gpio9_d7");
}

TEST(ChipDoc, FromJsonReadsBackTheLibraryValue) {
    Json j = {{"chip", "HVX"}, {"b", {1, 2}}, {"a", {{"k", nullptr}}}};
    ChipDoc doc = ChipDoc::from_json(j);
    EXPECT_EQ(doc->to_json(), j);
    EXPECT_EQ(doc->begin()->key(), "chip");
}
