/*
 * Builds the command line's JSON documents from results already gathered; nothing here reads a
 * board or prints. The builders share no state, and each depends on its arguments alone. Where a
 * text may be missing, an empty one mostly becomes null through text_or_null, so a reader of the
 * document can test for it. Errors met on the way travel as lists beside the results they belong
 * to. Both GPIO builders take their keys from kGpioKeys, the table that `--set` keys are looked up
 * in, so the two spellings cannot drift apart.
 */
#include "cli/json_output.h"

#include "cli/gpio_keys.h"
#include "model/json.h"

namespace lumaro::cli {

namespace {

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// Calls itself for each child, so the document nests as deep as the tree; a leaf gets an empty
// children array.
Json node_json(const RegulatorNode& node, const std::vector<std::string>& columns) {
    Json values = Json::object();
    // Starts at 1 because the first column is left to "name": with columns A, B and C, values
    // holds only B and C.
    for (std::size_t c = 1; c < columns.size(); ++c) values[columns[c]] = node.value(columns[c]);
    Json children = Json::array();
    for (const auto& child : node.children()) children.push_back(node_json(*child, columns));
    return {{"name", node.name()}, {"values", std::move(values)}, {"children", std::move(children)}};
}

}  // namespace

Json error_json(const std::string& text) { return {{"error", text}}; }

Json chips_json(const std::vector<std::string>& names) { return {{"chips", names}}; }

Json devices_json(const std::vector<AdbDevice::Board>& boards) {
    Json list = Json::array();
    for (const auto& b : boards) list.push_back({{"serial", b.serial}, {"state", b.state}});
    return {{"devices", std::move(list)}};
}

// Both are JSON numbers, not hex text: address 0x10 comes out as 16.
Json register_json(uint32_t address, uint32_t value) { return {{"address", address}, {"value", value}}; }

Json iomux_json(const IomuxReading& reading) {
    Json registers = Json::object();
    for (const auto& [name, value] : reading.registers.items()) registers[name] = value;
    Json pins = Json::array();
    // A pin with no known function gets null here, where the text table shows "-".
    for (const PinFunction& p : reading.pins)
        pins.push_back({{"pin", p.pin}, {"gpio", p.gpio}, {"function", p.function ? Json(*p.function) : Json(nullptr)}});
    return {{"registers", std::move(registers)}, {"pins", std::move(pins)}};
}

Json check_json(const CheckResult& result) {
    Json report = Json::array();
    for (const ReportLine& line : result.report) report.push_back({{"text", line.text}, {"red", line.red}, {"mismatch", line.mismatch}});
    return {{"report", std::move(report)}, {"errors", result.errors}};
}

Json gpio_json(const GpioResult& result) {
    Json settings = Json::object();
    // Every key is present whatever was read; a cell left empty is null.
    for (std::size_t c = 0; c < kGpioKeys.size(); ++c) settings[std::string(kGpioKeys[c])] = text_or_null(result.cells[c]);
    Json doc = {{"gpio", result.gpio}, {"settings", std::move(settings)}, {"errors", result.errors}};
    // Beside the settings: why a write left one of them null.
    if (!result.causes.empty()) {
        // "error" exists only when there are causes, while "errors" is always there, if only as an
        // empty list. A key listed twice keeps its later cause.
        Json error = Json::object();
        for (const auto& [key, cause] : result.causes) error[key] = cause;
        doc["error"] = std::move(error);
    }
    return doc;
}

Json gpio_rows_json(const std::vector<GpioRow>& rows) {
    Json list = Json::array();
    for (const GpioRow& row : rows) {
        Json one = {{"gpio", row.reading.gpio}, {"ball", text_or_null(row.ball)}, {"function", text_or_null(row.function)}};
        // The settings sit directly in the row, not under "settings" as in gpio_json.
        for (std::size_t c = 0; c < kGpioKeys.size(); ++c) one[std::string(kGpioKeys[c])] = text_or_null(row.reading.cells[c]);
        one["errors"] = row.reading.errors;
        list.push_back(std::move(one));
    }
    return list;
}

Json power_json(const RegulatorTree& tree, const std::vector<SupplyRow>& supplies,
                const std::vector<VoltageVerdict>& verdicts, const std::string& unchecked) {
    // The root's headers serve the whole tree, so every node has the same value keys.
    const std::vector<std::string>& columns = tree.root().headers;
    Json list = Json::array();
    for (const SupplyRow& s : supplies) list.push_back({{"domain", s.domain}, {"supply", s.supply}, {"voltage", s.voltage}});
    Json voltages = Json::array();
    for (const VoltageVerdict& v : verdicts)
        voltages.push_back({{"domain", v.domain},
                            {"supply", v.supply},
                            {"voltage", v.supply_voltage},
                            {"vsel", v.selected},
                            {"fits", v.fits}});
    return {{"columns", columns},
            {"tree", node_json(tree.root(), columns)},
            {"supplies", std::move(list)},
            {"voltages", std::move(voltages)},
            {"voltages_unchecked", unchecked.empty() ? Json(nullptr) : Json(unchecked)},
            {"unread_rows", tree.unread_rows}};
}

Json export_json(const std::string& workbook) { return {{"workbook", workbook}}; }

// Carries the path and the counts; the fragment's text is only in the file.
Json dts_json(const std::string& file, const PinctrlDts& dts) {
    return {{"file", file}, {"groups", dts.groups}, {"pins", dts.pins}, {"unread", dts.unread}};
}

}  // namespace lumaro::cli
