// The pin finder: every sample chip searched by ball, GPIO name and function,
// checked against an independent reading of the chip description with
// std::regex; the natural ball order; pins the Pin page's filter passes over;
// bad expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "model/gpio_names.h"
#include "model/gpio_search.h"
#include "model/json.h"
#include "model/open_chip.h"
#include "model/pin_finder.h"
#include "support/chip_json.h"
#include "support/temp_dir.h"

using namespace lumaro;
namespace fs = std::filesystem;

namespace {

// Keeps the plain JSON beside the opened chip, so expectations can be worked out without the code
// under test. The chip behind the pointer can still be changed through a const SampleChip, and the
// tests share it: a filter set on its pin table stays set until somebody clears it.
struct SampleChip {
    std::string stem;
    Json json;
    std::unique_ptr<OpenChip> chip;
};

// Parsed and opened once per run: the large chip takes a while under the sanitizers.
const std::vector<SampleChip>& sample_chips() {
    // A function-local static is filled on the first call and reused after that. References handed
    // out by sample() point into this vector and stay good for the rest of the run.
    static const std::vector<SampleChip> chips = [] {
        std::vector<SampleChip> out;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(fs::path(LUMARO_BUILD_DIR) / "chips"))
            if (e.path().extension() == ".json") files.push_back(e.path());
        // Directory iteration has no defined order; sorting keeps the order of the chips, and so
        // of the failures, the same from run to run.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string text = read_text_file(file);
            // The same text is read twice, here into the document the chip is opened from and
            // below into the JSON that the expectations use.
            auto doc = std::make_shared<const ChipDoc>(chip_text(text));
            out.push_back({file.stem().string(), Json::parse(text), std::make_unique<OpenChip>(doc)});
        }
        return out;
    }();
    return chips;
}

// Looks a chip up by its file name without the extension. An unknown name throws, which fails the
// calling test with the name that was missing.
const SampleChip& sample(const std::string& stem) {
    for (const SampleChip& c : sample_chips())
        if (c.stem == stem) return c;
    throw std::runtime_error("no sample chip " + stem);
}

// What a pin should be found with, read from the description on its own:
// the usable pins (type 0 or 4) with the functions that have a mux field.
struct ExpectedPin {
    // Functions stand in the order of the pin's name text, and comparisons with the finder's list
    // depend on that order.
    std::vector<MuxFunction> functions;
    std::string gpio;
};

// Works in two passes: first every signal that has a mux field, by name, then the pins, whose
// slash-separated names are looked up among those signals. It shares no code with the finder's
// search, so a mistake there is not repeated here.
std::map<std::string, ExpectedPin> expected_pins(const Json& chip) {
    std::map<std::string, std::pair<std::string, std::string>> signals;  // name -> (mux text, gpio)
    // A signal whose sixth entry is empty has no mux field and is left out, so its name is later
    // dropped from every pin that lists it.
    for (const auto& [ip, record] : chip.at("ip").items())
        for (const auto& [name, entry] : record.at("map").items())
            if (!entry[5].get<std::string>().empty()) {
                const std::string owv = entry[3].get<std::string>();
                // The mux value is what follows the last comma: "0,4,1" gives "1". With no comma,
                // rfind returns npos, and adding 1 wraps to 0, so the whole text is taken.
                signals[name] = {owv.substr(owv.rfind(',') + 1), entry[1].get<std::string>()};
            }
    std::map<std::string, ExpectedPin> out;
    for (const auto& [ball, pin] : chip.at("pin").items()) {
        if (pin.at("type") != 0 && pin.at("type") != 4) continue;
        ExpectedPin e;
        std::string names = pin.at("name").get<std::string>();
        // The bound includes the size so that the last name is taken too. For "a/b", of size 3,
        // start goes 0, 2, 4: the names are "a" and "b", and 4 ends the loop. An empty name, as
        // after a trailing slash, is simply not found among the signals.
        for (std::size_t start = 0; start <= names.size();) {
            std::size_t slash = std::min(names.find('/', start), names.size());
            std::string name = names.substr(start, slash - start);
            start = slash + 1;
            auto s = signals.find(name);
            if (s == signals.end()) continue;
            // stoul throws on text that does not begin with a number, so this reading suits
            // descriptions with numeric mux values. The test with a mux of "x" states its
            // expectations by hand.
            e.functions.push_back({name, static_cast<uint32_t>(std::stoul(s->second.first))});
            // The GPIO is taken from the first function that has a signal; later ones do not
            // replace it.
            if (e.gpio.empty()) e.gpio = s->second.second;
        }
        // A usable pin none of whose names has a mux field is not expected in the finder's list at
        // all.
        if (!e.functions.empty()) out[ball] = e;
    }
    return out;
}

std::vector<std::string> balls_of(const std::vector<FoundPin>& found) {
    std::vector<std::string> out;
    for (const FoundPin& p : found) out.push_back(p.pin);
    return out;
}

// The pointer leads into the vector passed in, so callers keep the result of find() in a variable
// of its own for as long as they use the pin.
const FoundPin* find_ball(const std::vector<FoundPin>& found, const std::string& ball) {
    for (const FoundPin& p : found)
        if (p.pin == ball) return &p;
    return nullptr;
}

}  // namespace

// An empty text lists every pin and reports no matched names, since nothing was searched for. The
// size is checked first, then each pin against the independent reading.
TEST(PinFinderSample, EveryPinIsListedWithItsFunctionsMuxValuesAndGpio) {
    ASSERT_EQ(sample_chips().size(), 4u);
    for (const SampleChip& c : sample_chips()) {
        const PinFinder finder(c.chip->pins());
        const std::vector<FoundPin> all = finder.find("");
        const auto expected = expected_pins(c.json);
        ASSERT_EQ(all.size(), expected.size()) << c.stem;
        for (const FoundPin& p : all) {
            SCOPED_TRACE(c.stem + " " + p.pin);
            // This has to be an ASSERT: the lookups with at() below would throw for a ball that is
            // not expected.
            ASSERT_TRUE(expected.contains(p.pin));
            EXPECT_EQ(p.functions, expected.at(p.pin).functions);
            EXPECT_EQ(p.gpio, expected.at(p.pin).gpio);
            EXPECT_TRUE(p.matched.empty());
            // The row is an index into the Pin page's table, and it must lead back to the same
            // ball.
            EXPECT_EQ(c.chip->pins().name(p.row), p.pin);
        }
        // In ball order, and the Pin page's own rows all there.
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                                   [](const FoundPin& a, const FoundPin& b) { return ball_less(a.pin, b.pin); }))
            << c.stem;
    }
}

// Each text against every sample chip, compared with std::regex over the
// same names: ball, GPIO name in both spellings, every function.
TEST(PinFinderSample, TextsFindThePinsEveryNameOfWhichIsSearched) {
    // The texts keep to syntax that std::regex and the finder's expressions read alike, because
    // the same text goes to both. They cover plain names, both GPIO spellings, anchors,
    // alternatives and classes.
    const char* const texts[] = {"UART2_TX_M0", "a12", "gpio1b2", "GPIO1_B2", "^UART2_(TX|RX)", "^i2c[0-9]_sda",
                                 "_M1$",        "^A1$", "^[a-c]1[0-9]$", "pwm"};
    for (const SampleChip& c : sample_chips()) {
        const PinFinder finder(c.chip->pins());
        const auto expected = expected_pins(c.json);
        for (const char* text : texts) {
            SCOPED_TRACE(c.stem + " '" + text + "'");
            // Case is ignored, as the finder ignores it: "a12" has to find ball A12.
            const std::regex rx(text, std::regex::ECMAScript | std::regex::icase);
            std::set<std::string> want;
            for (const auto& [ball, e] : expected) {
                // The ball and both spellings of the GPIO are tried here and the functions after
                // it; one hit among them is enough for the pin.
                bool hit = std::regex_search(ball, rx) || std::regex_search(e.gpio, rx) ||
                           std::regex_search(gpio_function_name(e.gpio), rx);
                for (const MuxFunction& f : e.functions) hit = hit || std::regex_search(f.name, rx);
                if (hit) want.insert(ball);
            }
            const std::vector<FoundPin> found = finder.find(text);
            const std::vector<std::string> got = balls_of(found);
            // The set ignores order and repeats, so the sizes are compared as well to show a pin
            // that was listed twice.
            EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
            EXPECT_EQ(got.size(), want.size()) << "a pin listed twice";
            for (const FoundPin& p : found) {
                // A found pin must say which names hit, and each name it gives must really match
                // the text.
                EXPECT_FALSE(p.matched.empty()) << p.pin;
                for (const std::string& m : p.matched) EXPECT_TRUE(std::regex_search(m, rx)) << p.pin << ": " << m;
            }
        }
    }
}

// A12 of HV2200 carries UART2_TX_M0 as its only peripheral function: the Pin
// page's filter passes over such a pin, the finder must not.
TEST(PinFinderSample, A12OfHV2200ByEachOfItsNames) {
    const SampleChip& c = sample("HV2200");
    const PinFinder finder(c.chip->pins());
    struct Case {
        const char* text;
        std::vector<std::string> matched;
    };
    // Matched names come back in the chip's own spelling, not as typed, and with the ball first.
    // The two GPIO spellings are separate names: "gpio1b2" does not match "gpio1_b2", so each text
    // reports just the one it hit.
    const Case cases[] = {
        {"UART2_TX_M0", {"UART2_TX_M0"}},
        {"uart2_tx_m0", {"UART2_TX_M0"}},
        {"a12", {"A12"}},
        {"A12", {"A12"}},
        {"gpio1b2", {"gpio1b2"}},
        {"GPIO1B2", {"gpio1b2"}},
        {"gpio1_b2", {"gpio1_b2"}},
        {"GPIO1_B2", {"gpio1_b2"}},
        {"^UART2_(TX|RX)", {"UART2_TX_M0"}},
        {"^(A12|UART2_TX_M0)$", {"A12", "UART2_TX_M0"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const std::vector<FoundPin> found = finder.find(k.text);
        const FoundPin* a12 = find_ball(found, "A12");
        ASSERT_NE(a12, nullptr) << ::testing::PrintToString(balls_of(found));
        EXPECT_EQ(a12->gpio, "gpio1b2");
        EXPECT_EQ(a12->functions, (std::vector<MuxFunction>{{"gpio1_b2", 0u}, {"UART2_TX_M0", 1u}}));
        EXPECT_EQ(a12->matched, k.matched);
    }
    // Checks the whole result, not just A12: the full function name belongs to one ball, and the
    // expression with TX or RX brings in three more, in ball order.
    EXPECT_EQ(balls_of(finder.find("UART2_TX_M0")), std::vector<std::string>{"A12"});
    EXPECT_EQ(balls_of(finder.find("^UART2_(TX|RX)")), (std::vector<std::string>{"A12", "E6", "F10", "H1"}));

    // The same pin through the Pin page's filter: not there.
    PinPanelDS& table = c.chip->pins();
    table.set_filter_text("UART2_TX_M0");
    // The view is copied before the filter is cleared, since it holds the rows that passed the
    // filter. Clearing matters because other tests use the same table.
    const std::vector<std::size_t> view = table.view();
    table.set_filter_text("");
    EXPECT_TRUE(std::none_of(view.begin(), view.end(), [&](std::size_t r) { return table.name(r) == "A12"; }));
}

// Takes each pin that has exactly one function besides its GPIO and searches for that function by
// its full name. The anchors keep longer names that merely contain it from matching, so the
// function must be the one matched name.
TEST(PinFinderSample, EveryPinWithOnePeripheralIsFoundByIt) {
    // Counted so that the test cannot pass with nothing checked, should the sample chips no longer
    // have such pins.
    std::size_t pins = 0;
    for (const SampleChip& c : sample_chips()) {
        const PinFinder finder(c.chip->pins());
        for (const FoundPin& p : finder.find("")) {
            std::vector<const MuxFunction*> peripherals;
            for (const MuxFunction& f : p.functions)
                if (!is_gpio_function_name(f.name)) peripherals.push_back(&f);
            if (peripherals.size() != 1) continue;
            ++pins;
            const std::vector<FoundPin> found = finder.find("^" + peripherals[0]->name + "$");
            const FoundPin* hit = find_ball(found, p.pin);
            ASSERT_NE(hit, nullptr) << c.stem << " " << p.pin << " " << peripherals[0]->name;
            EXPECT_EQ(hit->matched, std::vector<std::string>{peripherals[0]->name});
        }
    }
    EXPECT_GT(pins, 0u) << "the sample chips have no such pin any more";
}

TEST(PinFinderSample, TwoLetterRowsComeAfterTheSingleLetterRows) {
    const PinFinder finder(sample("HV5100").chip->pins());
    const std::vector<std::string> balls = balls_of(finder.find(""));
    // The second character tells the rows apart: in "A12" it is a digit, which sorts before 'A',
    // and in "AA1" it is a letter.
    auto first_two_letter = std::find_if(balls.begin(), balls.end(), [](const std::string& b) { return b[1] >= 'A'; });
    ASSERT_NE(first_two_letter, balls.end());
    // If every ball from the first two-letter one onwards has two letters, no single-letter row
    // can follow it.
    EXPECT_TRUE(std::all_of(first_two_letter, balls.end(), [](const std::string& b) { return b[1] >= 'A'; }));
    EXPECT_EQ(balls.front().substr(0, 1), "A");
    EXPECT_EQ(first_two_letter->substr(0, 2), "AA");
}

// Numbers are compared by value, so A11 comes before A100 and AA3 before aa10 in spite of the
// case. Single-letter rows come before two-letter ones, and names that are not letters followed by
// a number, such as 1A or GND, come last.
TEST(PinFinder, BallsInNaturalOrder) {
    // Equal keys ("A02", "A2", "a2") fall back to the plain text.
    const std::vector<std::string> sorted{"A1",  "A02", "A2",   "a2",  "A11", "A100", "B1",    "Y9",     "AA1",  "AA3",
                                          "aa10", "AB1", "AY2", "BA1", "1A",  "GND",  "PAD",   "PAD_3",  "PAD_12", "VCC_1"};
    // Compares all 20 by 20 pairs, both ways round and each ball with itself. A ball must not be
    // less than itself, which std::sort requires of its ordering.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(ball_less(sorted[i], sorted[j]), i < j) << sorted[i] << " < " << sorted[j];
}

TEST(PinFinder, ABadExpressionSaysWhatIsWrongAndWhere) {
    const SampleChip& c = sample("HV1100");
    const PinFinder finder(c.chip->pins());
    // The character is left unset when the fault is at the end of the text, where the message says
    // "at its end" in place of a position.
    struct Case {
        const char* text;
        const char* said;
        std::optional<std::size_t> character;
    };
    // The literal with the accented letter is split in two because a hex escape takes every hex
    // digit after it and would swallow the "a". In the last case the byte C3 needs a continuation
    // byte after it, and 28 is not one.
    const Case cases[] = {
        {"UART2_(TX", "'UART2_(TX' is not a valid regular expression: missing closing parenthesis at its end", {}},
        {"[a-", "'[a-' is not a valid regular expression: missing terminating ] for character class at its end", {}},
        {"*uart", "'*uart' is not a valid regular expression: quantifier does not follow a repeatable item at character 1",
         1},
        // Characters, not bytes: PCRE2 points at the closing brace, byte 8 but character 7.
        {"\xC3\xA9" "a{2,1}", "'\xC3\xA9" "a{2,1}' is not a valid regular expression: numbers out of order in {} quantifier at character 7", 7},
        {"\xC3\x28", "is not a valid regular expression: UTF-8 error", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        try {
            finder.find(k.text);
            ADD_FAILURE() << "taken";
        } catch (const PinPatternError& e) {
            // Looks for the expected words within the message rather than comparing it whole,
            // since the UTF-8 case gives only part of it.
            EXPECT_NE(std::string(e.what()).find(k.said), std::string::npos) << e.what();
            EXPECT_EQ(e.character(), k.character);
            EXPECT_NE(std::string(e.what()).find(e.reason()), std::string::npos);
        }
        // The check that runs without a finder must refuse the same texts, so that a text can be
        // judged before any search.
        EXPECT_THROW(check_pin_text(k.text), PinPatternError);
    }
    EXPECT_NO_THROW(check_pin_text(""));
    EXPECT_NO_THROW(check_pin_text("^UART2_(TX|RX)"));
}

// A pasted pattern that would backtrack for ever runs out of its budget on
// the first name, whichever box it was typed into, and each says so instead
// of finding nothing. A pattern too long to be typed is refused as it is.
TEST(PinFinder, APatternOverItsBudgetSaysSoWhereverItIsTyped) {
    const SampleChip& c = sample("HV1100");
    // Up to 225 optional word characters in nested groups, followed by (?!), which cannot match.
    // Every way of sharing out the characters has to be tried before the match may fail.
    const std::string runaway = R"((?:(?:\w?){15}){15}(?!))";
    try {
        PinFinder(c.chip->pins()).find(runaway);
        ADD_FAILURE() << "taken";
    } catch (const PinPatternError& e) {
        EXPECT_TRUE(e.over_budget());
        EXPECT_NE(e.reason().find("match limit"), std::string::npos) << e.reason();
    }
    EXPECT_NO_THROW(check_pin_text(runaway));  // valid: only matching costs too much

    // Opens a chip of its own, because the filters set below would otherwise stay on the shared
    // sample chip for other tests.
    OpenChip chip(std::make_shared<const ChipDoc>(chip_doc(c.json)));
    chip.pins().set_filter_text(runaway);
    // The filter box keeps two things apart: the text is a valid expression, yet the view is empty
    // and filter_problem() holds the reason. An empty view alone would look like a search without
    // hits.
    EXPECT_TRUE(chip.pins().filter_text_valid());
    EXPECT_TRUE(chip.pins().view().empty());
    ASSERT_TRUE(chip.pins().filter_problem());
    EXPECT_NE(chip.pins().filter_problem()->find("match limit"), std::string::npos);
    // An ordinary text afterwards must bring rows back and clear the reason left by the runaway.
    chip.pins().set_filter_text("UART");
    EXPECT_FALSE(chip.pins().view().empty());
    EXPECT_FALSE(chip.pins().filter_problem());

    const ChipValue* op = &chip.gpio_op_data();
    // The GPIO search takes its pattern inside a longer text and returns a message instead of
    // throwing, so the reason is looked for within what it returns.
    const std::optional<std::string> searched = gpio_search_text(op, "gpio" + runaway);
    ASSERT_TRUE(searched);
    EXPECT_NE(searched->find("Search stopped: "), std::string::npos) << *searched;
    EXPECT_NE(searched->find("match limit"), std::string::npos) << *searched;

    // The form the runaway was first met in: (a?)^N a^N.
    std::string pasted;
    // 5000 groups of four characters and 5000 letters make 25000 characters, far over the limit of
    // 1024.
    for (int i = 0; i < 5000; ++i) pasted += "(a?)";
    pasted += std::string(5000, 'a');
    try {
        check_pin_text(pasted);
        ADD_FAILURE() << "taken";
    } catch (const PinPatternError& e) {
        EXPECT_NE(e.reason().find("longer than 1024 characters"), std::string::npos) << e.reason();
    }
    // Unlike the runaway above, this text counts as invalid in the filter box, because it is
    // refused before any matching.
    chip.pins().set_filter_text(pasted);
    EXPECT_FALSE(chip.pins().filter_text_valid());
}

// An empty text lists every pin, but "^$" is a real expression that matches only an empty name,
// and no pin is found by one.
TEST(PinFinder, ATextMatchingNothingFindsNothing) {
    const PinFinder finder(sample("HV2200").chip->pins());
    EXPECT_TRUE(finder.find("NO_SUCH_FUNCTION").empty());
    EXPECT_TRUE(finder.find("^$").empty());
}

// Pins the sample chips do not have: no GPIO function listed, a mux value
// past the grid's sixteen columns or not a number, balls off the grid.
TEST(PinFinder, PinsOfUnusualShape) {
    // VCC_2 has a 5-bit field with mux 17 and no GPIO function. P9 has a function whose mux value
    // is "x". GND is of type 2, so it must stay out even though its signal has a mux field.
    const ChipDoc doc = chip_text(R"({"chip": "HV9", "pin": {
        "VCC_2": {"type": 0, "name": "uart9_tx"},
        "P10":   {"type": 0, "name": "gpio0_a1/spi9_clk"},
        "P9":    {"type": 4, "name": "gpio0_a2/odd_fn"},
        "GND":   {"type": 2, "name": "gpio0_a3"}},
      "ip": {"GPIO": {"mode": [], "signal": [], "map": {
               "gpio0_a1": ["P10", "gpio0a1", "", "0,4,0", "GRF_A", "gpio0a1_sel"],
               "gpio0_a2": ["P9", "gpio0a2", "", "4,4,0", "GRF_A", "gpio0a2_sel"],
               "gpio0_a3": ["GND", "gpio0a3", "", "8,4,0", "GRF_A", "gpio0a3_sel"]}},
             "UART9": {"mode": [], "signal": [], "map": {
               "uart9_tx": ["VCC_2", "gpio3_c1", "", "0,5,17", "GRF_C", "gpio3c1_sel"]}},
             "SPI9": {"mode": [], "signal": [], "map": {
               "spi9_clk": ["P10", "gpio0a1", "", "0,4,3", "GRF_A", "gpio0a1_sel"],
               "odd_fn": ["P9", "gpio0a2", "", "4,4,x", "GRF_A", "gpio0a2_sel"]}}},
      "iomux_register": {"GRF_A": {"address": 4096, "fields": ["gpio0a1_sel", "gpio0a2_sel", "gpio0a3_sel"],
                                   "gpio0a1_sel": [0, 4], "gpio0a2_sel": [4, 4], "gpio0a3_sel": [8, 4]},
                         "GRF_C": {"address": 4104, "fields": ["gpio3c1_sel"], "gpio3c1_sel": [0, 5]}},
      "power_domain": {"vccio_key": ["vccio1"], "pmuio_key": [], "vccio1": {"gpio": ["gpio0a1"]}},
      "gpio_op_data": {"members": []}})");
    const OpenChip chip(doc.root());
    const PinFinder finder(chip.pins());

    const std::vector<FoundPin> all = finder.find("");
    // P9 stands before P10 because the numbers are compared by value; plain text order would put
    // P10 first.
    ASSERT_EQ(balls_of(all), (std::vector<std::string>{"P9", "P10", "VCC_2"}));  // GND is no Pin page row
    // A mux value that is not a number leaves the function in the list without a value, and its
    // text shows "?" in that place.
    EXPECT_EQ(all[0].functions, (std::vector<MuxFunction>{{"gpio0_a2", 0u}, {"odd_fn", std::nullopt}}));
    EXPECT_EQ(mux_function_text(all[0].functions[1]), "?:odd_fn");
    // Only a peripheral function, past mux 15, and no GPIO function: the GPIO
    // name comes from what its signal says.
    EXPECT_EQ(all[2].gpio, "gpio3c1");
    EXPECT_EQ(all[2].functions, (std::vector<MuxFunction>{{"uart9_tx", 17u}}));
    EXPECT_EQ(mux_function_text(all[2].functions[0]), "17:uart9_tx");

    // The matched names are given for the first ball found; the other balls of a case are checked
    // by name and order.
    struct Case {
        const char* text;
        std::vector<std::string> balls;
        std::vector<std::string> matched_first;
    };
    // VCC_2 answers to gpio3c1 and gpio3_c1 although its own names hold neither, because both are
    // searched from the GPIO its signal gives. The last text names GND and its GPIO function and
    // still finds nothing.
    const Case cases[] = {
        {"^uart9_tx$", {"VCC_2"}, {"uart9_tx"}},
        {"gpio3c1", {"VCC_2"}, {"gpio3c1"}},
        {"gpio3_c1", {"VCC_2"}, {"gpio3_c1"}},
        {"vcc", {"VCC_2"}, {"VCC_2"}},
        {"gpio0", {"P9", "P10"}, {"gpio0a2"}},  // the GPIO function is not listed again
        {"odd", {"P9"}, {"odd_fn"}},
        {"gnd|gpio0_a3", {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const std::vector<FoundPin> found = finder.find(k.text);
        EXPECT_EQ(balls_of(found), k.balls);
        // The case that expects no pins has no first element, and front() on an empty vector is
        // undefined.
        if (!found.empty()) {
            EXPECT_EQ(found.front().matched, k.matched_first);
        }
    }
}
