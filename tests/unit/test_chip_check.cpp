// Chip description validation, the sample chips the build ships, and the
// lumaro-jst tool run as a real process.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/chip_check.h"
#include "model/chip_file.h"
#include "model/chip_open.h"
#include "model/json.h"
#include "model/setting_record.h"
#include "model/settings.h"
#include "support/chip_json.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using lumaro::Json;

namespace {

// Reads a whole file for a comparison. A missing file is recorded as a failure of the test but
// yields an empty text, so the caller goes on. EXPECT is used because ASSERT returns without a
// value and cannot stand in a function that returns a string.
std::string read_text(const fs::path& p) {
    auto bytes = lumaro::read_file_bytes(p);
    EXPECT_TRUE(bytes.has_value()) << p;
    return bytes.value_or("");
}

// Puts each line of a list on a line of its own, so that two lists can be compared as one text and
// a failure prints both in full. An empty list gives an empty text, which is how the tests below
// state that there are no problems.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

struct Outcome {
    // Stays -1 for a command that did not exit by itself, for example one ended by a signal. The
    // tests expect 0, 1 or 2, so a crash can never pass for an expected result.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a command through the shell with its output captured in files.
Outcome run_command(const lumaro::TempDir& tmp, const std::string& command) {
    // Both files lie in the test's own folder and are overwritten by the next command, so an
    // outcome has to be copied out before another run. They also count as entries when a test
    // lists that folder.
    fs::path out = tmp.path() / "cmd.out", err = tmp.path() / "cmd.err";
    // The redirections belong to the last command of the line. After a leading cd they are opened
    // from the new folder, so the temporary folder's path has to be absolute. Paths stand in
    // single quotes and may hold spaces, but no single quote.
    std::string line = fmt::format("{} >'{}' 2>'{}'", command, out.string(), err.string());
    int rc = std::system(line.c_str());
    Outcome r;
    // std::system returns a wait status, not the exit code. On Linux an exit code of 2 arrives as
    // 512, so it has to be unpacked before it is compared.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = lumaro::read_file_bytes(out).value_or("");
    r.err = lumaro::read_file_bytes(err).value_or("");
    return r;
}

// Only the program's path is quoted here. The arguments go to the shell as they are, so callers
// quote their own paths, and can also pass an empty argument as ''.
Outcome run_jst(const lumaro::TempDir& tmp, const std::string& args) {
    return run_command(tmp, fmt::format("'{}' {}", LUMARO_JST, args));
}

// Takes the key from the settings file in the application folder, so the packed sample chips are
// deciphered with the key the program itself would read there.
std::string data_key() {
    return lumaro::read_settings(fs::path(LUMARO_APP_DIR) / "config.json").data_key();
}

// ----- a small sound chip that the broken cases below start from ------------

std::string hex8(uint32_t v) { return fmt::format("0x{:08x}", v); }

// A setting record whose values write each named field value with its
// write-enable bits.
Json record(uint32_t address, unsigned offset, unsigned length,
            const std::vector<std::pair<std::string, uint32_t>>& settings) {
    // The order matters: the check wants address, offset and length as the first three members and
    // takes what follows as settings. The settings are therefore added after these three.
    Json r = {{"address", hex8(address)}, {"offset", offset}, {"length", length}};
    // The upper half of the word holds one write-enable bit for each bit of the lower half. A
    // field at offset 8 with length 4 gets the mask 0x0f000000, and the value 3 in it is written
    // as 0x0f000300. The field must lie within bits 0 to 15, or its mask would be shifted out of
    // the word.
    uint32_t mask = ((1u << length) - 1u) << (16 + offset);
    for (const auto& [name, value] : settings) r[name] = hex8(mask | (value << offset));
    return r;
}

// Builds a description in which every cross-reference agrees: pin names, signal entries, register
// fields, GPIO tables, power domains and the mode-select record. A broken case changes one place,
// so each line it expects follows from that change alone. Whatever is added here has to keep the
// check silent, or every case in the table fails.
Json base_chip() {
    Json chip = Json::parse(R"({
      "chip": "TST100",
      "pin": {
        "A1": {"type": 0, "name": "gpio0_a0/UART2_TX_M0"},
        "A2": {"type": 4, "name": "gpio0_a1/UART2_RX_M0/UART2_TX_M1"},
        "A3": {"type": 0, "name": "gpio0_a2/UART2_RX_M1"},
        "B1": {"type": 2, "name": "GND"},
        "B2": {"type": 3, "name": "SARADC_VIN0"}
      },
      "ip": {
        "GPIO": {"map": {
            "gpio0_a0": ["A1", "gpio0a0", "I/O", "0,4,0", "GPIO0A_IOMUX_SEL_L", "gpio0a0_sel"],
            "gpio0_a1": ["A2", "gpio0a1", "I/O", "4,4,0", "GPIO0A_IOMUX_SEL_L", "gpio0a1_sel"],
            "gpio0_a2": ["A3", "gpio0a2", "I/O", "8,4,0", "GPIO0A_IOMUX_SEL_L", "gpio0a2_sel"]},
          "mode": [], "signal": ["gpio0_a0", "gpio0_a1", "gpio0_a2"]},
        "UART2": {"map": {
            "UART2_TX_M0": ["A1", "gpio0a0", "O", "0,4,1", "GPIO0A_IOMUX_SEL_L", "gpio0a0_sel"],
            "UART2_RX_M0": ["A2", "gpio0a1", "I", "4,4,2", "GPIO0A_IOMUX_SEL_L", "gpio0a1_sel"],
            "UART2_TX_M1": ["A2", "gpio0a1", "O", "4,4,3", "GPIO0A_IOMUX_SEL_L", "gpio0a1_sel"],
            "UART2_RX_M1": ["A3", "gpio0a2", "I", "8,4,3", "GPIO0A_IOMUX_SEL_L", "gpio0a2_sel"]},
          "mode": ["M0", "M1"],
          "signal": ["UART2_TX_M0", "UART2_RX_M0", "UART2_TX_M1", "UART2_RX_M1"]},
        "SARADC": {"map": {"SARADC_VIN0": ["B2", "", "I", "", "", ""]}, "mode": [], "signal": ["SARADC_VIN0"]}
      },
      "iomux_register": {
        "GPIO0A_IOMUX_SEL_L": {"address": 4278190080, "fields": ["gpio0a0_sel", "gpio0a1_sel", "gpio0a2_sel"],
                               "gpio0a0_sel": [0, 4], "gpio0a1_sel": [4, 4], "gpio0a2_sel": [8, 4]},
        "GPIO0A_IOMUX_SEL_L2": {"address": 4278190144, "fields": ["gpio0a0_sel2"], "gpio0a0_sel2": [0, 4]}
      },
      "gpio_op_data": {"members": ["gpio0a0", "gpio0a1", "gpio0a2"]},
      "power_domain": {
        "vccio_key": ["vccio1"], "pmuio_key": ["pmuio1"],
        "vccio1": {"gpio": ["gpio0a0", "gpio0a1"], "default": "1.8V/3.3V"},
        "pmuio1": {"gpio": ["gpio0a2"], "default": "3.3V"}
      },
      "ip_mode_sel": {"auto": false, "config": {"UART2": {"address": "0xff000200", "offset": 0, "length": 2}}}
    })");
    // All ten tables are created before they are filled, because the check wants the tables of the
    // GPIO page to be present even when they are empty.
    Json& op = chip["gpio_op_data"];
    for (const char* t : {"set_gpio", "pull_gpio", "ds_gpio", "schmitt_gpio", "ddr_gpio", "dr_gpio", "input_gpio",
                          "gpio_read", "gpio_power_18v", "gpio_power_33v"})
        op[t] = Json::object();
    for (unsigned i = 0; i < 3; ++i) {
        std::string g = fmt::format("gpio0a{}", i);
        // These records have to describe the same fields as iomux_register: 4278190080 is
        // 0xff000000, and the offsets 0, 4 and 8 match the three fields of GPIO0A_IOMUX_SEL_L. The
        // value 0 is the mux value of the GPIO function; the check refuses another one.
        op["set_gpio"][g] = record(0xff000000, 4 * i, 4, {{"value", 0}});
        // One GPIO of the three uses the array form, so the cases can break it as well. Each name
        // sets one bit in both registers: none is 0 and 0, up is 1 and 0, down is 1 and 1. Both
        // records must have the same names in the same order.
        if (i == 1) {
            // Pull split over an enable and a direction register.
            op["pull_gpio"][g] = Json::array({record(0xff000100, i, 1, {{"none", 0}, {"up", 1}, {"down", 1}}),
                                              record(0xff000104, i, 1, {{"none", 0}, {"up", 0}, {"down", 1}})});
        } else {
            // The usual form, one two-bit field per GPIO. For gpio0a2 the offset is 4, so up
            // becomes 0x00300010: the mask 3 shifted by 20, and the value 1 shifted by 4.
            op["pull_gpio"][g] = record(0xff000108, 2 * i, 2, {{"none", 0}, {"up", 1}, {"down", 2}});
        }
        op["ds_gpio"][g] = record(0xff000110, 2 * i, 2, {{"2mA", 0}, {"4mA", 1}});
        // A Schmitt field of one bit obliges the GPIO to have a record in input_gpio too, which is
        // added further down. Take one away and the check reports the other.
        op["schmitt_gpio"][g] = record(0xff000120, i, 1, {{"noschmitt", 0}, {"schmitt", 1}});
        // The setting named output is needed by name, since the commands for an output level set
        // the direction first. For the same reason each GPIO in dr_gpio needs a record here.
        op["ddr_gpio"][g] = record(0xff010008, i, 1, {{"input", 0}, {"output", 1}});
        op["dr_gpio"][g] = record(0xff010000, i, 1, {{"low", 0}, {"high", 1}});
        op["input_gpio"][g] = record(0xff000130, i, 1, {{"disable", 0}, {"enable", 1}});
        // A record that is only read has no settings after its length, so it is written out here
        // and not built by record().
        op["gpio_read"][g] = {{"address", "0xff010070"}, {"offset", i}, {"length", 1}};
        // Only gpio0a0 and gpio0a1 belong to vccio1, whose default offers both voltages. gpio0a2
        // lies in a domain fixed at 3.3V and needs no select records. Offsets 0 and 8 do not
        // depend on i because the two GPIOs share the select bits of their domain.
        if (i < 2) {
            op["gpio_power_18v"][g] = record(0xff000140, 0, 1, {{"on", 1}, {"off", 0}});
            op["gpio_power_33v"][g] = record(0xff000140, 8, 1, {{"on", 1}, {"off", 0}});
        }
    }
    return chip;
}

// Replaces the mode-select register by one list for the whole ip. The list has to name each mode
// of the ip, here M1 and M0, and no other.
void use_all_lists(Json& c) {
    c["ip_mode_sel"] = Json::parse(R"({"auto": true, "config": {"UART2": {"all": ["M1", "M0"]}}})");
}

// Replaces the mode-select register by lists per signal tag. TX has its own list, while RX has
// none and relies on "other"; without that member the check complains about RX.
void use_tag_lists(Json& c) {
    c["ip_mode_sel"] = Json::parse(R"({"auto": true, "config": {"UART2": {"TX": ["M1", "M0"], "other": ["M0"]}}})");
}

}  // namespace

TEST(ChipCheck, SmallSoundChipHasNoProblemsInEveryModeSelectForm) {
    // The empty function leaves the chip in its first form, with a mode-select register at
    // 0xff000200. The other two replace that part, so the three forms share all the rest of the
    // description.
    for (auto form : std::vector<std::function<void(Json&)>>{[](Json&) {}, use_all_lists, use_tag_lists}) {
        Json chip = base_chip();
        form(chip);
        EXPECT_EQ(joined(lumaro::check_chip_description(lumaro::chip_doc(chip))), "") << chip["ip_mode_sel"].dump();
    }
}

// Each case spoils a sound chip and lists the complete output that must follow. Where one change
// breaks several references, each of them is expected: renaming mode M1 gives a line for the bad
// name and one for each of the two signals that end in M1.
TEST(ChipCheck, BrokenDescriptionsNameThePathOfEveryProblem) {
    struct Case {
        const char* what;
        std::function<void(Json&)> breakit;
        // The lines in the order in which the check reports them. The comparison is of the whole
        // text, so a missing line, an additional one or another order fails the case.
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"not an object", [](Json& c) { c = Json::array({1}); }, {"(document): must be a JSON object"}},
        {"no chip", [](Json& c) { c.erase("chip"); }, {"chip: missing (needed to load the file)"}},
        {"no pin", [](Json& c) { c.erase("pin"); }, {"pin: missing (needed to open the chip)"}},
        {"no ip_mode_sel", [](Json& c) { c.erase("ip_mode_sel"); },
         {"ip_mode_sel: missing (needed by Check Device IOmux)"}},
        {"five strings",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_TX_M0"].erase(5); },
         {"ip.UART2.map.UART2_TX_M0: signal entry must be an array of 6 strings"}},
        {"a number in an entry",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_TX_M0"][3] = 1; },
         {"ip.UART2.map.UART2_TX_M0: signal entry must be an array of 6 strings"}},
        {"unknown register",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_RX_M1"][4] = "GPIO9A_IOMUX_SEL_L"; },
         {"ip.UART2.map.UART2_RX_M1: register \"GPIO9A_IOMUX_SEL_L\" is not a member of iomux_register"}},
        {"unknown field",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_RX_M1"][5] = "gpio0a2_mux"; },
         {"ip.UART2.map.UART2_RX_M1: field \"gpio0a2_mux\" is not a field of iomux_register.GPIO0A_IOMUX_SEL_L"}},
        {"mux value not decimal",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_RX_M1"][3] = "8,4,0x3"; },
         {"ip.UART2.map.UART2_RX_M1: off_width_val \"8,4,0x3\" must end in the mux value as a decimal integer"}},
        {"mux value past the columns",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_RX_M1"][3] = "8,4,16"; },
         {"ip.UART2.map.UART2_RX_M1: mux value 16 is above 15, the last function column",
          "ip.UART2.map.UART2_RX_M1: mux value 16 does not fit the 4-bit field \"gpio0a2_sel\""}},
        {"offset and width disagree with the register",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_RX_M1"][3] = "4,4,3"; },
         {"ip.UART2.map.UART2_RX_M1: off_width_val \"4,4,3\" does not match "
          "iomux_register.GPIO0A_IOMUX_SEL_L.gpio0a2_sel [8, 4]"}},
        {"unknown pin",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_RX_M1"][0] = "Z9"; },
         {"ip.UART2.map.UART2_RX_M1: pin \"Z9\" is not a member of pin",
          "pin.A3.name: function \"UART2_RX_M1\" belongs to pin \"Z9\" in ip.UART2.map"}},
        {"wrong GPIO of the pin",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_RX_M1"][1] = "gpio0a1"; },
         {"ip.UART2.map.UART2_RX_M1: field \"gpio0a2_sel\" does not begin with the GPIO member name \"gpio0a1\"",
          "ip.UART2.map.UART2_RX_M1: gpio \"gpio0a1\" differs from the GPIO \"gpio0a2\" of pin \"A3\""}},
        {"GPIO function with a mux value",
         [](Json& c) { c["ip"]["GPIO"]["map"]["gpio0_a2"][3] = "8,4,5"; },
         {"ip.GPIO.map.gpio0_a2: a GPIO function must have mux value 0"}},
        {"mode suffix the ip lacks",
         [](Json& c) {
             // The signal is renamed in the map, in the signal list and in the pin's name
             // together. Were one of them forgotten, the check would also report an unknown signal
             // or function, and the missing mode would not stand alone.
             c["ip"]["UART2"]["map"].erase("UART2_RX_M1");
             c["ip"]["UART2"]["map"]["UART2_RX_M2"] = {"A3", "gpio0a2", "I", "8,4,3", "GPIO0A_IOMUX_SEL_L", "gpio0a2_sel"};
             c["ip"]["UART2"]["signal"][3] = "UART2_RX_M2";
             c["pin"]["A3"]["name"] = "gpio0_a2/UART2_RX_M2";
         },
         {"ip.UART2.map.UART2_RX_M2: ends in mode M2, which ip.UART2.mode does not list"}},
        {"signal defined twice",
         [](Json& c) { c["ip"]["SARADC"]["map"]["UART2_RX_M1"] = c["ip"]["UART2"]["map"]["UART2_RX_M1"]; },
         {"ip.SARADC.map.UART2_RX_M1: also defined in ip.UART2.map (the later entry wins)"}},
        {"signal list names an unknown signal",
         [](Json& c) { c["ip"]["UART2"]["signal"].push_back("UART2_CTS_M0"); },
         {"ip.UART2.signal[4]: \"UART2_CTS_M0\" is not a member of ip.UART2.map"}},
        {"bad mode name", [](Json& c) { c["ip"]["UART2"]["mode"][1] = "mode1"; },
         {"ip.UART2.mode[1]: \"mode1\" is not a mode name (\"M\" and one digit)",
          "ip.UART2.map.UART2_TX_M1: ends in mode M1, which ip.UART2.mode does not list",
          "ip.UART2.map.UART2_RX_M1: ends in mode M1, which ip.UART2.mode does not list"}},
        {"pin without type", [](Json& c) { c["pin"]["B1"].erase("type"); }, {"pin.B1.type: missing"}},
        {"pin lists an unknown function",
         [](Json& c) { c["pin"]["A3"]["name"] = "gpio0_a2/UART2_RX_M1/SPI0_CLK"; },
         {"pin.A3.name: function \"SPI0_CLK\" is not a signal of any ip"}},
        {"two functions share a mux value",
         [](Json& c) { c["ip"]["UART2"]["map"]["UART2_TX_M1"][3] = "4,4,2"; },
         {"pin.A2.name: functions \"UART2_RX_M0\" and \"UART2_TX_M1\" share mux value 2"}},
        {"register address as text",
         [](Json& c) { c["iomux_register"]["GPIO0A_IOMUX_SEL_L2"]["address"] = "0xff000040"; },
         {"iomux_register.GPIO0A_IOMUX_SEL_L2.address: must be an integer from 0 to 0xffffffff"}},
        {"field in the write-enable half",
         [](Json& c) { c["iomux_register"]["GPIO0A_IOMUX_SEL_L2"]["gpio0a0_sel2"] = {14, 4}; },
         {"iomux_register.GPIO0A_IOMUX_SEL_L2.gpio0a0_sel2: must lie within bits 0 to 15 "
          "(bits 16 to 31 are the write-enable mask)"}},
        {"field past the word",
         [](Json& c) { c["iomux_register"]["GPIO0A_IOMUX_SEL_L2"]["gpio0a0_sel2"] = {40, 2}; },
         {"iomux_register.GPIO0A_IOMUX_SEL_L2.gpio0a0_sel2: must lie within bits 0 to 15 "
          "(bits 16 to 31 are the write-enable mask)"}},
        {"field offset that wraps a sum around",
         [](Json& c) { c["iomux_register"]["GPIO0A_IOMUX_SEL_L2"]["gpio0a0_sel2"] = {UINT64_MAX, 2}; },
         {"iomux_register.GPIO0A_IOMUX_SEL_L2.gpio0a0_sel2: must lie within bits 0 to 15 "
          "(bits 16 to 31 are the write-enable mask)"}},
        {"field offset that overflows a signed sum",
         [](Json& c) { c["iomux_register"]["GPIO0A_IOMUX_SEL_L2"]["gpio0a0_sel2"] = {INT64_MAX, 2}; },
         {"iomux_register.GPIO0A_IOMUX_SEL_L2.gpio0a0_sel2: must lie within bits 0 to 15 "
          "(bits 16 to 31 are the write-enable mask)"}},
        {"overlapping fields",
         [](Json& c) {
             // The new field is entered in the list of fields as well as described, so that the
             // overlap is its only fault: gpio0a0_sel2 covers bits 0 to 3, and offset 2 with
             // length 4 covers bits 2 to 5.
             auto& r = c["iomux_register"]["GPIO0A_IOMUX_SEL_L2"];
             r["fields"].push_back("gpio0a1_sel2");
             r["gpio0a1_sel2"] = {2, 4};
         },
         {"iomux_register.GPIO0A_IOMUX_SEL_L2.gpio0a1_sel2: overlaps field \"gpio0a0_sel2\""}},
        {"no members", [](Json& c) { c["gpio_op_data"].erase("members"); },
         {"gpio_op_data.members: missing (needed to open the chip)"}},
        {"member that is no GPIO name",
         [](Json& c) { c["gpio_op_data"]["members"].push_back("uart0"); },
         {"gpio_op_data.members[3]: \"uart0\" is not a GPIO member name (\"gpio\", bank, group letter, pin digit)"}},
        {"member without GPIO function",
         [](Json& c) { c["gpio_op_data"]["members"].push_back("gpio0a3"); },
         {"gpio_op_data.members[3]: \"gpio0a3\" has no GPIO function \"gpio0_a3\" with a mux field in any ip map"}},
        {"table missing", [](Json& c) { c["gpio_op_data"].erase("ds_gpio"); },
         {"gpio_op_data.ds_gpio: missing (needed by the GPIO page and the GPIO workbook; may be empty)"}},
        {"record of an unknown GPIO",
         [](Json& c) { c["gpio_op_data"]["ds_gpio"]["gpio9z9"] = c["gpio_op_data"]["ds_gpio"]["gpio0a0"]; },
         {"gpio_op_data.ds_gpio.gpio9z9: \"gpio9z9\" is not in gpio_op_data.members"}},
        {"settings before the metadata",
         [](Json& c) {
             // Written as text because the order of the members is the thing under test. The value
             // itself is right for offset 4 and length 2, so no second problem appears.
             c["gpio_op_data"]["ds_gpio"]["gpio0a2"] =
                 Json::parse(R"({"address": "0xff000110", "2mA": "0x00300000", "offset": 4, "length": 2})");
         },
         {"gpio_op_data.ds_gpio.gpio0a2: the first three members must be address, offset and length "
          "(found: address, 2mA, offset)"}},
        {"setting value without 0x",
         [](Json& c) { c["gpio_op_data"]["ds_gpio"]["gpio0a2"]["4mA"] = "00300010"; },
         {"gpio_op_data.ds_gpio.gpio0a2.4mA: \"00300010\" is not a 32-bit register value in hexadecimal "
          "with the 0x prefix"}},
        {"address that is not hexadecimal",
         [](Json& c) { c["gpio_op_data"]["schmitt_gpio"]["gpio0a0"]["address"] = "0xff00012g"; },
         {"gpio_op_data.schmitt_gpio.gpio0a0.address: \"0xff00012g\" is not 32-bit hexadecimal text"}},
        {"field past bit 31",
         [](Json& c) { c["gpio_op_data"]["dr_gpio"]["gpio0a0"]["offset"] = 31; c["gpio_op_data"]["dr_gpio"]["gpio0a0"]["length"] = 2; },
         {"gpio_op_data.dr_gpio.gpio0a0: offset 31 and length 2 do not describe a field of a 32-bit register"}},
        {"setting field whose offset overflows a signed sum",
         [](Json& c) { c["gpio_op_data"]["dr_gpio"]["gpio0a0"]["offset"] = INT64_MAX; c["gpio_op_data"]["dr_gpio"]["gpio0a0"]["length"] = 2; },
         {"gpio_op_data.dr_gpio.gpio0a0: offset 9223372036854775807 and length 2 do not describe a field of a 32-bit register"}},
        {"record without settings",
         [](Json& c) { c["gpio_op_data"]["ddr_gpio"]["gpio0a1"] = {{"address", "0xff010008"}, {"offset", 1}, {"length", 1}}; },
         {"gpio_op_data.ddr_gpio.gpio0a1: has no settings after address, offset and length",
          "gpio_op_data.ddr_gpio.gpio0a1: has no setting named \"output\" (needed to print the output-level commands)"}},
        {"array records that disagree",
         [](Json& c) { c["gpio_op_data"]["pull_gpio"]["gpio0a1"][1].erase("down"); },
         {"gpio_op_data.pull_gpio.gpio0a1[1]: must have the same setting names in the same order as the first record"}},
        {"array form where one record is needed",
         [](Json& c) { c["gpio_op_data"]["dr_gpio"]["gpio0a0"] = Json::array({c["gpio_op_data"]["dr_gpio"]["gpio0a0"]}); },
         {"gpio_op_data.dr_gpio.gpio0a0: must be one setting record (the array form is for pull_gpio, ds_gpio and "
          "schmitt_gpio)"}},
        {"GPIO record on the wrong field",
         [](Json& c) { c["gpio_op_data"]["set_gpio"]["gpio0a2"] = record(0xff000000, 4, 4, {{"value", 0}}); },
         {"gpio_op_data.set_gpio.gpio0a2: does not describe the mux field iomux_register.GPIO0A_IOMUX_SEL_L.gpio0a2_sel "
          "(address 0xff000000, offset 8, length 4)"}},
        {"GPIO record selecting another function",
         [](Json& c) { c["gpio_op_data"]["set_gpio"]["gpio0a2"] = record(0xff000000, 8, 4, {{"value", 3}}); },
         {"gpio_op_data.set_gpio.gpio0a2.value: must put 0 into the field (the GPIO function's mux value)"}},
        {"one-bit Schmitt without input enable",
         [](Json& c) { c["gpio_op_data"]["input_gpio"].erase("gpio0a2"); },
         {"gpio_op_data.schmitt_gpio.gpio0a2: a one-bit Schmitt field needs an input_gpio record for the same GPIO"}},
        {"output level without direction",
         [](Json& c) { c["gpio_op_data"]["ddr_gpio"].erase("gpio0a2"); },
         {"gpio_op_data.dr_gpio.gpio0a2: needs a ddr_gpio record for the same GPIO (the output commands set the "
          "direction first)"}},
        {"one voltage table alone", [](Json& c) { c["gpio_op_data"].erase("gpio_power_33v"); },
         {"gpio_op_data.gpio_power_33v: missing (voltage selection needs both voltage tables)"}},
        {"voltage record without off",
         [](Json& c) { c["gpio_op_data"]["gpio_power_18v"]["gpio0a0"].erase("off"); },
         {"gpio_op_data.gpio_power_18v.gpio0a0: has no setting named \"off\" (the value that deselects this voltage)"}},
        {"voltage select that is not 1",
         [](Json& c) { c["gpio_op_data"]["gpio_power_33v"]["gpio0a1"] = record(0xff000140, 8, 2, {{"on", 2}, {"off", 2}}); },
         {"gpio_op_data.gpio_power_33v.gpio0a1.on: must put 1 into the field (the GPIO page reads 1 as selected)",
          "gpio_op_data.gpio_power_33v.gpio0a1.off: must put another value into the field than on"}},
        {"no pmuio_key", [](Json& c) { c["power_domain"].erase("pmuio_key"); },
         {"power_domain.pmuio_key: missing (needed to open the chip)"}},
        {"domain without record", [](Json& c) { c["power_domain"]["vccio_key"].push_back("vccio9"); },
         {"power_domain.vccio_key[1]: domain \"vccio9\" has no record in power_domain"}},
        {"domain without gpio", [](Json& c) { c["power_domain"]["pmuio1"].erase("gpio"); },
         {"power_domain.pmuio1.gpio: missing"}},
        {"GPIO in two domains", [](Json& c) { c["power_domain"]["pmuio1"]["gpio"].push_back("gpio0a1"); },
         {"power_domain.pmuio1.gpio[1]: \"gpio0a1\" is also supplied by domain \"vccio1\""}},
        {"selectable domain without select records",
         [](Json& c) { c["power_domain"]["pmuio1"]["default"] = "1.8V/3.3V"; },
         {"power_domain.pmuio1.gpio: the first GPIO \"gpio0a2\" of a selectable domain has no "
          "gpio_op_data.gpio_power_18v record",
          "power_domain.pmuio1.gpio: the first GPIO \"gpio0a2\" of a selectable domain has no "
          "gpio_op_data.gpio_power_33v record"}},
        {"domain without default", [](Json& c) { c["power_domain"]["pmuio1"].erase("default"); },
         {"power_domain.pmuio1.default: missing (needed by the IO domain page)"}},
        {"auto that is text", [](Json& c) { c["ip_mode_sel"]["auto"] = "false"; },
         {"ip_mode_sel.auto: must be true or false"}},
        {"mode-select record missing", [](Json& c) { c["ip_mode_sel"]["config"].erase("UART2"); },
         {"ip_mode_sel.config: has no mode-select record for ip UART2, which has modes"}},
        {"mode-select address zero", [](Json& c) { c["ip_mode_sel"]["config"]["UART2"]["address"] = "0"; },
         {"ip_mode_sel.config.UART2.address: must not be 0"}},
        {"mode-select record of an unknown ip",
         [](Json& c) { c["ip_mode_sel"]["config"]["UART7"] = c["ip_mode_sel"]["config"]["UART2"]; },
         {"ip_mode_sel.config.UART7: \"UART7\" is not a member of ip"}},
        {"all list missing a mode",
         [](Json& c) { use_all_lists(c); c["ip_mode_sel"]["config"]["UART2"]["all"].erase(1); },
         {"ip_mode_sel.config.UART2.all: does not name mode M0 of the ip"}},
        {"all list naming a foreign mode",
         [](Json& c) { use_all_lists(c); c["ip_mode_sel"]["config"]["UART2"]["all"].push_back("M2"); },
         {"ip_mode_sel.config.UART2.all[2]: \"M2\" is not a mode of the ip"}},
        {"tag without list and no other",
         [](Json& c) { use_tag_lists(c); c["ip_mode_sel"]["config"]["UART2"].erase("other"); },
         {"ip_mode_sel.config.UART2: has no list for tag \"RX\" and no \"other\" list"}},
        {"list for a tag no signal has",
         [](Json& c) { use_tag_lists(c); c["ip_mode_sel"]["config"]["UART2"]["TXD"] = {"M0"}; },
         {"ip_mode_sel.config.UART2.TXD: no moded signal of ip UART2 has the tag \"TXD\""}},
    };
    for (const auto& c : cases) {
        // Each case gets a newly built chip, so no change carries over into the next one.
        Json chip = base_chip();
        c.breakit(chip);
        EXPECT_EQ(joined(lumaro::check_chip_description(lumaro::chip_doc(chip))), joined(c.lines)) << c.what;
    }
}

// A name that carries a control character is refused when the chip opens,
// and the check reports it, escaped, on a line of its own: names reach the
// pages, the write journal and the replay script that runs as root.
struct ControlCase {
    const char* what;
    std::function<void(Json&)> spoil;
    // The one line expected from both sides: as the reason why the chip is not opened, and among
    // the problems of the check. Control characters appear in it as escapes, such as \n or \x1b.
    std::string line;
};

const std::vector<ControlCase>& control_cases() {
    // Built on the first call and kept, so the reference returned stays valid. The first entry has
    // a second use: the tool test takes it with front() and compares the complete output with its
    // line. An entry put in its place must cause exactly one problem.
    static const std::vector<ControlCase> cases{
        {"setting name", [](Json& c) { c["gpio_op_data"]["pull_gpio"]["gpio0a0"]["up\nreboot"] = "0x000c0004"; },
         "gpio_op_data.pull_gpio.gpio0a0.up\\nreboot: the name holds a control character"},
        {"pin name", [](Json& c) { c["pin"]["A1"]["name"] = "gpio0_a0/UART2_TX_M0\r"; },
         "pin.A1.name: the text \"gpio0_a0/UART2_TX_M0\\r\" holds a control character"},
        {"signal name", [](Json& c) { c["ip"]["UART2"]["signal"][0] = "UART2_TX\x1b_M0"; },
         "ip.UART2.signal[0]: the text \"UART2_TX\\x1b_M0\" holds a control character"},
        {"register field name", [](Json& c) { c["iomux_register"]["GPIO0A_IOMUX_SEL_L"]["fields"][0] = "gpio0a0_sel\t"; },
         "iomux_register.GPIO0A_IOMUX_SEL_L.fields[0]: the text \"gpio0a0_sel\\t\" holds a control character"},
        {"domain name", [](Json& c) { c["power_domain"]["vccio_key"][0] = "vccio1\x7f"; },
         "power_domain.vccio_key[0]: the text \"vccio1\\x7f\" holds a control character"},
        {"GPIO name", [](Json& c) { c["gpio_op_data"]["members"][1] = "gpio0a1\n"; },
         "gpio_op_data.members[1]: the text \"gpio0a1\\n\" holds a control character"},
        {"chip name", [](Json& c) { c["chip"] = "TST\n100"; }, "chip: the text \"TST\\n100\" holds a control character"},
    };
    return cases;
}

// The spoiled chip is refused at opening with the line the check reports
// among its own, and whatever else the spoil breaks, each problem stays one line.
static void expect_refused_and_reported(const ControlCase& c) {
    SCOPED_TRACE(c.what);
    Json chip = base_chip();
    c.spoil(chip);
    const lumaro::ChipDoc doc = lumaro::chip_doc(chip);
    // Opening gives a single problem or none. With none the optional is empty and differs from any
    // text, so a spoiled chip that would open fails here.
    EXPECT_EQ(lumaro::chip_open_problem(doc), c.line);
    const std::vector<std::string> problems = lumaro::check_chip_description(doc);
    // The line is searched for and not compared with the whole list, because a spoil can break
    // references too: a renamed member, for instance, no longer matches the records of its GPIO.
    EXPECT_NE(std::find(problems.begin(), problems.end(), c.line), problems.end()) << joined(problems);
    // Other problems may quote the same spoiled name, so each line is looked through, not just the
    // expected one. A raw line break in any of them would look like two problems in the output.
    for (const std::string& problem : problems)
        EXPECT_EQ(problem.find_first_of("\n\r\x1b\t\x7f"), std::string::npos) << problem;
}

TEST(ChipCheck, NamesWithControlCharactersAreRefusedAtOpeningAndReported) {
    for (const ControlCase& c : control_cases()) expect_refused_and_reported(c);
}

// A register record's address and setting values go into `io` commands as
// they are written: text that is no number is refused when the chip opens,
// with the line the check reports.
TEST(ChipCheck, RecordsWhoseAddressOrValueIsNoNumberAreRefusedAtOpening) {
    // The case type is shared with the control characters, but most of these texts hold none. What
    // they break is the number format: a command after the address, a trailing space, a missing
    // prefix. The check is thus shown to judge the whole text and not just its beginning.
    const ControlCase cases[] = {
        {"address with a command", [](Json& c) { c["gpio_op_data"]["set_gpio"]["gpio0a1"]["address"] = "0xf41a0100;reboot -f;"; },
         "gpio_op_data.set_gpio.gpio0a1.address: \"0xf41a0100;reboot -f;\" is not 32-bit hexadecimal text"},
        {"address of a split record", [](Json& c) { c["gpio_op_data"]["pull_gpio"]["gpio0a1"][1]["address"] = "0xff000104 "; },
         "gpio_op_data.pull_gpio.gpio0a1[1].address: \"0xff000104 \" is not 32-bit hexadecimal text"},
        {"value with a command", [](Json& c) { c["gpio_op_data"]["dr_gpio"]["gpio0a2"]["high"] = "0x4;reboot"; },
         "gpio_op_data.dr_gpio.gpio0a2.high: \"0x4;reboot\" is not a 32-bit register value in hexadecimal with the 0x prefix"},
        {"value without its prefix", [](Json& c) { c["gpio_op_data"]["ds_gpio"]["gpio0a0"]["4mA"] = "zz"; },
         "gpio_op_data.ds_gpio.gpio0a0.4mA: \"zz\" is not a 32-bit register value in hexadecimal with the 0x prefix"},
        {"value with a line break", [](Json& c) { c["gpio_op_data"]["set_gpio"]["gpio0a0"]["value"] = "0x1\nreboot"; },
         "gpio_op_data.set_gpio.gpio0a0.value: \"0x1\\nreboot\" is not a 32-bit register value in hexadecimal with the 0x prefix"},
        {"mode register address", [](Json& c) { c["ip_mode_sel"]["config"]["UART2"]["address"] = "$(reboot)"; },
         "ip_mode_sel.config.UART2.address: \"$(reboot)\" is not 32-bit hexadecimal text"},
    };
    // Shows first that the unspoiled chip opens. Without this, a base chip refused for some other
    // reason would blur what the cases below prove.
    ASSERT_EQ(lumaro::chip_open_problem(lumaro::chip_doc(base_chip())), std::nullopt);
    for (const ControlCase& c : cases) expect_refused_and_reported(c);
}

TEST(JstTool, CheckReportsANameWithALineBreak) {
    lumaro::TempDir tmp;
    Json chip = base_chip();
    // The chip is written with dump(), which turns the line break into an escape, so the file is
    // valid JSON and the name gets its real line break back only when the tool parses it.
    control_cases().front().spoil(chip);
    ASSERT_TRUE(lumaro::write_file_atomically(tmp.path() / "chip.json", chip.dump()));
    Outcome r = run_jst(tmp, fmt::format("check '{}'", (tmp.path() / "chip.json").string()));
    // Status 1 means that the file was read and has problems; status 2, in the tests further down,
    // means that the tool could not do its work at all.
    EXPECT_EQ(r.status, 1) << r.err;
    // Exactly one line is expected on standard output. The break inside the name must arrive
    // escaped, or the output would hold a second line.
    EXPECT_EQ(r.out, control_cases().front().line + "\n");
    EXPECT_EQ(r.err.find("no problems found"), std::string::npos) << r.err;
}

// ----- the sample chips of the build -----------------------------------------

namespace {

std::vector<fs::path> generated_chips() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(LUMARO_BUILD_DIR) / "chips"))
        if (e.path().extension() == ".json") out.push_back(e.path());
    // A directory is listed in no particular order; sorting makes the tests and their messages run
    // in the same order each time.
    std::sort(out.begin(), out.end());
    return out;
}

// Parsed once per run: the large chip takes a while under the sanitizers.
const Json& load_generated(const std::string& stem) {
    // The callers keep references to the chips. That works because a std::map leaves its elements
    // where they are when others are added; a container that moves its elements would break them.
    static std::map<std::string, Json> cache;
    auto it = cache.find(stem);
    if (it == cache.end())
        it = cache.emplace(stem, Json::parse(read_text(fs::path(LUMARO_BUILD_DIR) / "chips" / (stem + ".json")))).first;
    return it->second;
}

}  // namespace

TEST(SampleChips, EveryGeneratedChipPassesTheCheck) {
    // The names found are collected because a loop over an empty folder would pass without
    // checking anything. The four names are required afterwards; further chips may be there and
    // are checked too.
    std::set<std::string> stems;
    for (const auto& path : generated_chips()) {
        stems.insert(path.stem().string());
        auto problems = lumaro::check_chip_description(lumaro::chip_doc(load_generated(path.stem().string())));
        EXPECT_EQ(joined(problems), "") << path;
    }
    for (const char* stem : {"HV1100", "HV2200", "HV2200S", "HV5100"}) EXPECT_TRUE(stems.count(stem)) << stem;
}

TEST(SampleChips, PackedFilesAreTheGeneratedTextAndLoad) {
    std::string key = data_key();
    // Stops here if the settings give no key, since nothing that follows could then be judged.
    ASSERT_FALSE(key.empty());
    fs::path data = fs::path(LUMARO_APP_DIR) / "data";
    for (const auto& json : generated_chips()) {
        fs::path jst = data / (json.stem().string() + ".jst");
        ASSERT_TRUE(fs::exists(jst)) << jst;
        // RC4 enciphers and deciphers with the same operation, so one call with the key turns the
        // packed file back into text. That text must equal the generated JSON byte for byte, not
        // just in meaning.
        EXPECT_EQ(lumaro::rc4_crypt(key, read_text(jst)), read_text(json)) << jst;
    }
    // The second half goes through the program's own loader, which finds the files itself and
    // returns the chips under their names.
    auto chips = lumaro::load_chip_descriptions(data, key);
    for (const char* name : {"HV1100", "HV2200", "HV2200S", "HV5100"}) EXPECT_TRUE(chips.contains(name)) << name;
    // Each in the file named after its chip, where the recent list looks.
    for (const char* name : {"HV1100", "HV2200", "HV2200S", "HV5100"})
        EXPECT_TRUE(fs::exists(data / (std::string(name) + ".jst"))) << name;
}

TEST(SampleChips, CoverTheShapesTheProgramReads) {
    // Counts the members whose name and value satisfy the condition. Most callers only want to
    // know that there is at least one, so that the sample chips exercise a form of the data at
    // all.
    auto count_if = [](const Json& obj, auto pred) {
        return std::count_if(obj.items().begin(), obj.items().end(), [&](const auto& it) { return pred(it.key(), it.value()); });
    };
    auto banks = [](const Json& chip) {
        std::set<std::string> b;
        // The first five characters name the bank: gpio0a1 gives gpio0. The set keeps each bank
        // once. This holds for bank numbers of one digit.
        for (const auto& m : chip["gpio_op_data"]["members"]) b.insert(m.get<std::string>().substr(0, 5));
        return b.size();
    };

    const Json& small = load_generated("HV1100");
    EXPECT_EQ(banks(small), 2u);
    EXPECT_NEAR(double(small["pin"].size()), 50, 10);
    EXPECT_FALSE(small["ip_mode_sel"]["auto"].get<bool>());
    // Looks at the first ip's record only. With auto false it is expected to name a mode-select
    // register instead of lists of modes.
    EXPECT_TRUE(small["ip_mode_sel"]["config"].begin()->contains("address"));

    for (const char* stem : {"HV2200", "HV2200S"}) {
        const Json& mid = load_generated(stem);
        EXPECT_EQ(banks(mid), 4u) << stem;
        EXPECT_NEAR(double(mid["pin"].size()), 130, 15) << stem;
        const Json& regs = mid["iomux_register"];
        EXPECT_GT(count_if(regs, [&](const std::string& k, const Json&) {
                      // A companion register has the name of another register plus a final 2, as
                      // GPIO0A_IOMUX_SEL_L2 stands beside GPIO0A_IOMUX_SEL_L. A name that merely
                      // ends in 2 is not counted unless the shorter name exists as well.
                      return k.back() == '2' && regs.contains(k.substr(0, k.size() - 1));
                  }), 0) << stem << ": companion registers";
        EXPECT_GT(count_if(mid["gpio_op_data"]["ds_gpio"], [](const std::string&, const Json& v) { return v.is_array(); }),
                  0) << stem << ": array-form drive strength";
        const Json& pd = mid["power_domain"];
        // The test for an object has to come first. power_domain also holds vccio_key and
        // pmuio_key, which are arrays, and looking up "default" in an array would throw. The two
        // counts ask for a domain with selectable voltage and one with a fixed voltage.
        EXPECT_GT(count_if(pd, [](const std::string&, const Json& v) { return v.is_object() && v["default"] == "1.8V/3.3V"; }), 0);
        EXPECT_GT(count_if(pd, [](const std::string&, const Json& v) { return v.is_object() && v["default"] == "1.8V"; }), 0);
        EXPECT_TRUE(mid["ip_mode_sel"]["auto"].get<bool>());
        EXPECT_TRUE(mid["ip_mode_sel"]["config"].begin()->contains("all"));
        EXPECT_TRUE(mid["gpio_op_data"].contains("gpio_power_18v") && mid["gpio_op_data"].contains("gpio_power_33v"));
    }

    const Json& large = load_generated("HV5100");
    EXPECT_EQ(large["chip"], "HV5100");
    EXPECT_EQ(large["gpio_op_data"]["members"].size(), 160u);
    EXPECT_EQ(banks(large), 5u);
    EXPECT_NEAR(double(large["pin"].size()), 400, 20);
    EXPECT_NEAR(double(large["ip"].size()), 120, 10);
    // Asks for pins of a type other than 0 and 4. In the small chip above those two types belong
    // to the pins with a GPIO, while GND has type 2 and the SARADC input type 3.
    EXPECT_GT(count_if(large["pin"], [](const std::string&, const Json& p) { return p["type"] != 0 && p["type"] != 4; }), 0);
    EXPECT_TRUE(large["ip_mode_sel"]["auto"].get<bool>());
    // The form with lists per tag: no "all", an "other" list, and a size above 1, so that at least
    // one further member stands beside "other".
    EXPECT_GT(count_if(large["ip_mode_sel"]["config"],
                       [](const std::string&, const Json& r) { return !r.contains("all") && r.contains("other") && r.size() > 1; }),
              0);
}

TEST(SampleChips, BoardProfilesMatchTheirChips) {
    fs::path boards = fs::path(LUMARO_BUILD_DIR) / "boards";
    // The default board must be the same text as the HV2200 profile, so a change to one has to
    // reach the other.
    EXPECT_EQ(read_text(boards / "board.json"), read_text(boards / "HV2200.json"));
    for (const auto& json : generated_chips()) {
        const Json& chip = load_generated(json.stem().string());
        std::string name = chip["chip"];
        Json board = Json::parse(read_text(boards / (name + ".json")));
        EXPECT_EQ(board["boards"][0]["serial"], name + "SIM01");
        // Turned into sets because each register of the chip is looked up in them. The addresses
        // are compared as text, so both sides must write them in the same way.
        std::set<std::string> masked(board["mask_registers"].begin(), board["mask_registers"].end());
        std::set<std::string> read_only(board["read_only"].begin(), board["read_only"].end());
        for (const auto& [reg, rec] : chip["iomux_register"].items()) {
            // The chip stores this address as a number, while the board uses text of eight
            // lower-case digits as its key: 4278190080 becomes 0xff000000. Without the padding a
            // low address would not be found.
            std::string addr = fmt::format("0x{:08x}", rec["address"].get<uint32_t>());
            EXPECT_TRUE(board["registers"].contains(addr)) << name << " " << reg;
            EXPECT_TRUE(masked.count(addr)) << name << " " << reg;
        }
        auto address_of = [](const auto& rec) {
            // In these records the address is text already. It is read as a number and written
            // again, so that capitals or missing zeros make no difference: 0xFF10 would become
            // 0x0000ff10.
            return fmt::format("0x{:08x}", std::stoul(rec["address"].template get<std::string>(), nullptr, 16));
        };
        // Every register the per-GPIO tables and the mode-select records name
        // has a reset value; the input levels are read-only, the rest masked.
        for (const auto& [table, records] : chip["gpio_op_data"].items()) {
            // "members" is a plain list of GPIO names between the tables and has no records to
            // walk through.
            if (table == "members") continue;
            for (const auto& [gpio, val] : records.items()) {
                // Kept in a variable of its own so that it outlives the loop over the record
                // pointers. setting_records covers the single record as well as the array form, so
                // a split pull setting has both its registers checked.
                const lumaro::ChipDoc doc = lumaro::chip_doc(val);
                for (const lumaro::ChipValue* rec : lumaro::setting_records(doc)) {
                    std::string addr = address_of(*rec);
                    EXPECT_TRUE(board["registers"].contains(addr)) << name << " " << table << " " << gpio;
                    // For gpio_read the address must be read-only and must not be masked as well;
                    // for every other table it must be masked. The conditional takes in the whole
                    // expression, so exactly one of the two rules applies to a record.
                    EXPECT_TRUE(table == "gpio_read" ? read_only.count(addr) && !masked.count(addr) : masked.count(addr))
                        << name << " " << table << " " << gpio;
                }
            }
        }
        for (const auto& [ip, rec] : chip["ip_mode_sel"]["config"].items()) {
            // Records that give lists of modes have no register, and so nothing that the board
            // would have to hold.
            if (rec.contains("address")) { EXPECT_TRUE(masked.count(address_of(rec))) << name << " " << ip; }
        }
        // Every IO domain of the chip has its io-domains consumer on the board.
        std::set<std::string> consumers;
        // Regulators form a tree of any depth, and a consumer may hang on any level of it. The
        // function calls itself for the children, which is why it is a std::function: a lambda
        // held in auto could not name itself. All names found end up in one set.
        std::function<void(const Json&)> walk = [&](const Json& reg) {
            for (const auto& c : reg["consumers"]) consumers.insert(c["name"].get<std::string>());
            for (const auto& child : reg["children"]) walk(child);
        };
        for (const auto& r : board["regulators"]) walk(r);
        for (const char* key : {"vccio_key", "pmuio_key"})
            for (const auto& dom : chip["power_domain"][key])
                EXPECT_TRUE(consumers.count("fe000000.syscon:io-domains-" + dom.get<std::string>())) << name << " " << dom;
    }
}

TEST(SampleChips, GeneratorIsDeterministic) {
    lumaro::TempDir tmp;
    Outcome r = run_command(tmp, fmt::format("python3 '{}/tools/chipgen/gen_chips.py' --out '{}' --boards '{}'",
                                         LUMARO_SOURCE_DIR, (tmp.path() / "chips").string(), (tmp.path() / "boards").string()));
    // Stops when the generator fails, because the comparisons below would then only report missing
    // files and hide the message in its error output.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* dir : {"chips", "boards"}) {
        size_t files = 0;
        // Goes through the files of the build and looks for the same name in the new output, so a
        // file the generator no longer writes shows up as a difference.
        for (const auto& e : fs::directory_iterator(fs::path(LUMARO_BUILD_DIR) / dir)) {
            ++files;
            EXPECT_EQ(read_text(tmp.path() / dir / e.path().filename().string()), read_text(e.path())) << e.path();
        }
        // An empty folder would make the loop above pass without a single comparison.
        EXPECT_GT(files, 0u) << dir;
    }
}

// ----- lumaro-jst as a real process ------------------------------------------

TEST(JstTool, PackUnpackRoundTripIsByteForByte) {
    lumaro::TempDir tmp;
    fs::path src = fs::path(LUMARO_BUILD_DIR) / "chips" / "HV1100.json";
    // The key is given here as a separate word and in the unpack call as --key=k3y, so both ways
    // of writing the option are covered.
    Outcome pack = run_jst(tmp, fmt::format("pack '{}' '{}' --key k3y", src.string(), (tmp.path() / "c.jst").string()));
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_NE(read_text(tmp.path() / "c.jst"), read_text(src));
    // The packed file is the enciphered text and nothing else: no header and no length. The loader
    // depends on this, and so do files that were packed earlier.
    EXPECT_EQ(read_text(tmp.path() / "c.jst"), lumaro::rc4_crypt("k3y", read_text(src)));

    Outcome unpack = run_jst(tmp, fmt::format("unpack '{}' '{}' --key=k3y", (tmp.path() / "c.jst").string(), (tmp.path() / "c.json").string()));
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_EQ(read_text(tmp.path() / "c.json"), read_text(src));

    // check accepts the packed file directly when it has the key. A sound chip gives status 0 and
    // nothing on standard output, so a script can rely on either.
    Outcome check = run_jst(tmp, fmt::format("check '{}' --key k3y", (tmp.path() / "c.jst").string()));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "");
    // No temporary files are left beside the outputs.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 4);
}

TEST(JstTool, WrongKeyAndDamagedFilesFailClearly) {
    lumaro::TempDir tmp;
    fs::path src = fs::path(LUMARO_BUILD_DIR) / "chips" / "HV2200.json";
    std::string text = read_text(src);
    ASSERT_TRUE(lumaro::write_file_atomically(tmp.path() / "good.jst", lumaro::rc4_crypt("kzu", text)));
    // Half of the text, enciphered with the right key. It deciphers without trouble, and the
    // damage shows only because the JSON ends too early. The message therefore names the key and
    // the damage together: the tool cannot tell the two apart.
    ASSERT_TRUE(lumaro::write_file_atomically(tmp.path() / "cut.jst", lumaro::rc4_crypt("kzu", text.substr(0, text.size() / 2))));
    // A member nested 100,000 levels deep, and more members after it.
    const std::string deep = "{\"chip\": \"DEEP\", \"x\": " + std::string(100000, '[') + std::string(100000, ']') +
                             ", \"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4, \"e\": 5, \"f\": 6, \"g\": 7, \"h\": 8}";
    // Here the key is right and the JSON well formed, but nested too deeply. The message must give
    // the depth as the reason, and the members after the nested one must not hide it.
    ASSERT_TRUE(lumaro::write_file_atomically(tmp.path() / "deep.jst", lumaro::rc4_crypt("kzu", deep)));

    struct Case {
        std::string args;
        // A part of the message, not all of it, since the real one also carries the path of the
        // temporary folder.
        std::string message;
    };
    const std::vector<Case> cases = {
        {fmt::format("check '{}' --key kzv", (tmp.path() / "good.jst").string()), "good.jst: cannot decipher: wrong key or damaged file"},
        {fmt::format("unpack '{}' '{}' --key kzv", (tmp.path() / "good.jst").string(), (tmp.path() / "out.json").string()),
         "cannot decipher: wrong key or damaged file"},
        {fmt::format("check '{}' --key kzu", (tmp.path() / "cut.jst").string()), "cut.jst: cannot decipher: wrong key or damaged file (not JSON"},
        {fmt::format("unpack '{}' '{}' --key kzu", (tmp.path() / "cut.jst").string(), (tmp.path() / "out.json").string()),
         "wrong key or damaged file"},
        {fmt::format("check '{}' --key kzu", (tmp.path() / "missing.jst").string()), "missing.jst: cannot read the file"},
        {fmt::format("check '{}' --key kzu", (tmp.path() / "deep.jst").string()), "not JSON: nested deeper than 1024 levels"},
    };
    for (const auto& c : cases) {
        Outcome r = run_jst(tmp, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        // Standard output is kept for problems found in a chip. A file that could not be read
        // leaves it empty, so a failure is not taken for a list of problems.
        EXPECT_EQ(r.out, "") << c.args;
    }
    // Both unpack cases name this file as their output. It must not exist after either of them,
    // not even empty or partly written.
    EXPECT_FALSE(fs::exists(tmp.path() / "out.json"));
}

TEST(JstTool, PackRefusesWhatTheProgramCannotLoad) {
    lumaro::TempDir tmp;
    struct Case {
        const char* name;
        std::string content;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"syntax.json", "{\"chip\": \"X\",\n \"pin\": {]}", "syntax.json: not JSON: "},
        {"latin1.json", "{\"chip\": \"X\",\n\"note\": \"caf\xE9\"}", "latin1.json: not UTF-8 text: first bad byte on line 2"},
        {"bom.json", "\xEF\xBB\xBF{\"chip\": \"X\"}", "bom.json: begins with a byte-order mark"},
        {"array.json", "[{\"chip\": \"X\"}]", "array.json: the program only loads a JSON object with a \"chip\" string"},
        {"nochip.json", "{\"pin\": {}}", "nochip.json: the program only loads a JSON object with a \"chip\" string"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(lumaro::write_file_atomically(tmp.path() / c.name, c.content));
        Outcome r = run_jst(tmp, fmt::format("pack '{}' '{}' --key kzu", (tmp.path() / c.name).string(), (tmp.path() / "out.jst").string()));
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        // Looked at after each case, since all of them write to the same name and a file from an
        // earlier case would otherwise be blamed on a later one.
        EXPECT_FALSE(fs::exists(tmp.path() / "out.jst")) << c.name;
    }
    // An empty key would leave the file readable as it is.
    ASSERT_TRUE(lumaro::write_file_atomically(tmp.path() / "ok.json", "{\"chip\": \"X\"}"));
    // The shell passes '' as an argument that is present but empty. The option is thus given,
    // unlike in the usage test below, where --key has no value after it. Apart from the key, the
    // input is one that pack accepts.
    Outcome r = run_jst(tmp, fmt::format("pack '{}' '{}' --key ''", (tmp.path() / "ok.json").string(), (tmp.path() / "out.jst").string()));
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(tmp.path() / "out.jst"));
}

TEST(JstTool, CheckReportsProblemsOfTheBrokenFixture) {
    lumaro::TempDir tmp;
    fs::path broken = fs::path(LUMARO_FIXTURES_DIR) / "chips" / "broken_signal_entry_five_strings.json";
    Outcome plain = run_jst(tmp, fmt::format("check '{}'", broken.string()));
    EXPECT_EQ(plain.status, 1);
    // The fixture has a single fault, and the output is the same line that the table above expects
    // for an entry of five strings.
    EXPECT_EQ(plain.out, "ip.UART2.map.UART2_TX_M0: signal entry must be an array of 6 strings\n");

    // Packed, it still loads (the loader does not validate), and check finds
    // the same problem with the key taken from a settings file.
    Outcome pack = run_jst(tmp, fmt::format("pack '{}' '{}' --key kzu", broken.string(), (tmp.path() / "broken.jst").string()));
    ASSERT_EQ(pack.status, 0) << pack.err;
    // The same key as was used for packing, now in a settings file. LANGUAGE is missing from that
    // file, which must not keep the key from being read.
    ASSERT_TRUE(lumaro::write_file_atomically(tmp.path() / "config.json", "{\"APP_VERSION\": \"v1.0\", \"DATA_KEY\": \"kzu\"}"));
    Outcome packed = run_jst(tmp, fmt::format("check '{}' --config '{}'", (tmp.path() / "broken.jst").string(),
                                          (tmp.path() / "config.json").string()));
    EXPECT_EQ(packed.status, 1) << packed.err;
    // Compared with the output for the plain file, so that packing and the way the key is found
    // make no difference to what check reports.
    EXPECT_EQ(packed.out, plain.out);

    // Without a key option the key comes from config.json in the current folder.
    Outcome here = run_command(tmp, fmt::format("cd '{}' && '{}' check broken.jst", tmp.path().string(), LUMARO_JST));
    // Status 1 shows that the key was found: had it not been, the file could not be deciphered and
    // the status would be 2. The command changes folder first, so the tool's path must be
    // absolute.
    EXPECT_EQ(here.status, 1) << here.err;
    EXPECT_EQ(here.out, plain.out);
}

TEST(JstTool, UsageErrorsAndHelp) {
    lumaro::TempDir tmp;
    Outcome help = run_jst(tmp, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("lumaro-jst check FILE"), std::string::npos);
    // One mistake per entry: no command, an unknown one, too few files, too many, an option
    // without its value, and an unknown option. The files named need not exist, as the arguments
    // are judged before anything is opened.
    for (const char* args : {"", "frobnicate", "pack only-one.json --key k", "check a.json b.json", "check a.json --key",
                             "check a.json --bogus"}) {
        Outcome r = run_jst(tmp, args);
        EXPECT_EQ(r.status, 2) << args;
        // The message begins with the tool's name, which tells it apart from an error of the
        // shell, for example when the program cannot be started.
        EXPECT_NE(r.err.find("lumaro-jst: "), std::string::npos) << args;
    }
}
