#include "model/mode_check.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "model/log.h"
#include "model/setting_record.h"

namespace lumaro {

namespace {

constexpr const char* RESULT_NOT_FOUND = "mode iomux was not found";
constexpr const char* RESULT_MODE = "mode iomux is M{}";
constexpr const char* RESULT_NOT_SELECTED = "mode iomux is M{},but not selected";
constexpr const char* RESULT_EXCEPTION = "reading mode iomux was exception";

// What the walk found out about one peripheral's mode.
struct ModeResult {
    std::string text;
    bool error = false;
    std::optional<uint32_t> mode;       // none until found
    bool tag_form = false;              // the mode is decided per signal tag
    std::vector<std::string> selected;  // in the tag form: the signals in force
    bool mismatch = false;              // the board selects a mode that is not routed
};

// Mode names are "M" and one digit; the digit is the mode number.
uint32_t mode_number(const std::string& mode) {
    if (mode.empty() || mode.back() < '0' || mode.back() > '9')
        throw std::invalid_argument("mode name without a mode number: " + mode);
    return static_cast<uint32_t>(mode.back() - '0');
}

const TreeNode* child_named(const TreeNode& parent, std::string_view text) {
    for (const TreeNode& child : parent.children)
        if (child.text == text) return &child;
    return nullptr;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

ModeResult found(uint32_t mode) { return {fmt::format(RESULT_MODE, mode), false, mode, false, {}}; }
ModeResult failed(std::string text) { return {std::move(text), true, std::nullopt, false, {}}; }

// The mode-select register on the board decides.
ModeResult mode_from_register(const ChipValue& record, const std::vector<std::string>& modes, const RegisterReader& read) {
    try {
        FieldLocation loc = field_location(record);
        // A chip description without a real address leaves the mode unknown
        // rather than reading whatever sits at address 0.
        if (loc.address == 0) return {};
        uint32_t value = (read(loc.address) >> loc.offset) & field_mask(loc.length);
        for (const std::string& mode : modes)
            if (mode_number(mode) == value) return found(value);
        ModeResult other = failed(fmt::format(RESULT_NOT_SELECTED, value));
        other.mismatch = true;
        return other;
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        return failed(RESULT_EXCEPTION);
    }
}

// Per signal tag of the ticked M0 signals: the first mode of the tag's
// priority list whose own signal of that tag is ticked.
ModeResult mode_by_tags(const TreeNode& ip, const ChipValue& record, const std::vector<std::string>& modes) {
    ModeResult r;
    r.tag_form = true;
    // Without an M0 item there are no tags to look up: nothing is selected.
    const TreeNode* m0 = child_named(ip, "M0");
    if (!m0) return r;
    for (const TreeNode& signal : m0->children) {
        if (!signal.ticked || signal.kind != NODE_SIGNAL) continue;
        const std::string tag = signal_tag(signal.text);
        const ChipValue& priority = record.contains(tag) ? record.at(tag) : record.at("other");
        for (const ChipValue& entry : priority) {
            const std::string mode = entry.get<std::string>();
            if (!contains(modes, mode)) continue;
            const TreeNode* mode_item = child_named(ip, mode);
            const TreeNode* chosen = mode_item ? child_named(*mode_item, ip.text + "_" + tag + "_" + mode) : nullptr;
            if (chosen && chosen->ticked) {
                r.selected.push_back(chosen->text);
                break;
            }
        }
    }
    return r;
}

ModeResult work_out_mode(const TreeNode& ip, const std::vector<std::string>& modes, const ChipValue& ip_mode_sel,
                         const RegisterReader& read) {
    const bool automatic = ip_mode_sel.at("auto").get<bool>();
    const ChipValue& config = ip_mode_sel.at("config");
    auto record = config.find(ip.text);
    const bool has_record = record != config.end();

    if (!automatic) return has_record ? mode_from_register(*record, modes, read) : failed(RESULT_NOT_FOUND);
    if (has_record && record->contains("all")) {
        for (const ChipValue& entry : record->at("all")) {
            const std::string mode = entry.get<std::string>();
            if (contains(modes, mode)) return found(mode_number(mode));
        }
        // A list that names none of the ticked modes leaves the mode unknown.
        return {};
    }
    if (has_record) return mode_by_tags(ip, *record, modes);
    return found(mode_number(*std::min_element(modes.begin(), modes.end())));
}

}  // namespace

std::string signal_tag(const std::string& signal) {
    std::vector<std::string_view> parts;
    std::string_view rest = signal;
    for (;;) {
        auto at = rest.find('_');
        parts.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    std::string tag;
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        if (i > 1) tag += '_';
        tag += parts[i];
    }
    return tag;
}

// When modes are ticked but no mode number came out (an address of 0, or an
// `all` list naming none of the ticked modes), the result line stays empty
// and unmarked and no mode line follows: there is no mode whose signals could
// be listed, and the line of ticked signals still shows what the user chose.
void check_mode_config(const std::vector<TreeNode>& peripherals, const ChipValue* ip_mode_sel, const RegisterReader& read,
                       const ReportSink& emit) {
    if (!ip_mode_sel || !ip_mode_sel->is_object()) throw std::runtime_error("the chip description has no ip_mode_sel");
    int n = 1;
    for (const TreeNode& ip : peripherals) {
        if (!ip.ticked || ip.children.empty()) continue;
        std::vector<std::string> modes;
        std::vector<std::string> signals;
        for (const TreeNode& child : ip.children)
            if (child.ticked) (child.kind == NODE_SIGNAL ? signals : modes).push_back(child.text);
        if (modes.empty() && signals.empty()) continue;
        if (ip.text == "GPIO") continue;

        ModeResult r;
        if (!modes.empty()) r = work_out_mode(ip, modes, *ip_mode_sel, read);
        emit({fmt::format("{}.{}: {}", n, ip.text, r.text), r.error, r.mismatch});
        if (!r.error) {
            if (!signals.empty()) emit({"    " + join(signals), false});
            if (!modes.empty() && r.tag_form) {
                emit({"    mode:" + join(r.selected), false});
            } else if (!modes.empty() && r.mode) {
                std::vector<std::string> in_mode;
                if (const TreeNode* mode_item = child_named(ip, fmt::format("M{}", *r.mode)))
                    for (const TreeNode& signal : mode_item->children)
                        if (signal.ticked && signal.kind == NODE_SIGNAL) in_mode.push_back(signal.text);
                emit({fmt::format("    M{}:{}", *r.mode, join(in_mode)), false});
            }
        }
        ++n;
    }
}

}  // namespace lumaro
