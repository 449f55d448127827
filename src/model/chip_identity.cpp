/*
 * Tells whether a connected board carries the chip that a description is for. The description is
 * first reduced to its compatible strings and identity register, and two independent checks then
 * compare these with what the board reported. Missing evidence on either side gives unknown, so a
 * mismatch is reported only when both sides had something to compare. A malformed section is
 * recorded as problem text, which the checks quote as their reason. Messages are built in English
 * and Chinese, and a match carries none.
 */
#include "model/chip_identity.h"

#include <algorithm>

#include <fmt/format.h>

#include "model/ascii.h"
#include "model/hex.h"

namespace lumaro {

namespace {

// A number as chip descriptions write them: "0x..." text or a JSON number.
uint32_t word_of(const ChipValue& value) {
    // A negative or fractional number is not unsigned, so it falls through to the string read,
    // which throws std::domain_error; chip_identity catches that.
    if (value.is_number_unsigned()) return value.get<uint32_t>();
    return parse_auto_base(value.get<std::string_view>());
}

// Board text in a message: each string cut to a readable length, and a
// long list cut too.
std::string quoted_list(const std::vector<std::string>& strings) {
    // Ten strings print as the first eight followed by " and 2 more".
    constexpr size_t kShown = 8;
    std::string text;
    for (size_t i = 0; i < strings.size() && i < kShown; ++i)
        text += fmt::format("{}\"{}\"", text.empty() ? "" : ", ", quoted_text(strings[i], 80));
    if (strings.size() > kShown) text += fmt::format(" and {} more", strings.size() - kShown);
    return text;
}

IdentityCheck unknown(std::string text, std::string text_cn) {
    return {IdentityVerdict::unknown, std::move(text), std::move(text_cn)};
}

}  // namespace

ChipIdentity chip_identity(const ChipValue& chip) {
    ChipIdentity identity;
    if (auto c = chip.find("compatible"); c != chip.end()) {
        // The array test must come first, because a single value iterates over itself and a lone
        // string would pass all_of. An empty array passes and leaves the list empty without a
        // problem text.
        bool strings = c->is_array() && std::all_of(c->begin(), c->end(), [](const ChipValue& s) {
                           return s.is_string() && !s.str().empty();
                       });
        if (strings)
            for (const ChipValue& s : *c) identity.compatible.push_back(s.get<std::string>());
        else
            identity.problem = "compatible is not a list of compatible strings";
    }
    if (auto id = chip.find("chip_id"); id != chip.end()) {
        try {
            // Filled in a local and stored only once every read has succeeded, so a missing value
            // or a wrong kind, which throws, leaves chip_id unset instead of half filled.
            ChipIdRegister reg;
            reg.address = word_of(id->at("address"));
            if (id->contains("mask")) reg.mask = word_of(id->at("mask"));
            reg.value = word_of(id->at("value"));
            identity.chip_id = reg;
        } catch (const std::exception&) {
            if (!identity.problem.empty()) identity.problem += "; ";
            identity.problem += "chip_id needs an address, a value and maybe a mask, as numbers";
        }
    }
    return identity;
}

std::vector<std::string> compatible_strings(std::string_view bytes) {
    std::vector<std::string> strings;
    while (!bytes.empty()) {
        // Without a closing NUL, find gives npos and the minimum takes the rest of the bytes. For
        // "ab" end is 2, and the clamp below removes 2 bytes, not 3, since remove_prefix must not
        // pass the end. Empty strings between NULs are dropped.
        const size_t end = std::min(bytes.find('\0'), bytes.size());
        if (end > 0) strings.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return strings;
}

IdentityCheck check_compatible(const std::string& chip, const ChipIdentity& identity,
                               const std::optional<std::vector<std::string>>& board) {
    if (identity.compatible.empty()) {
        const std::string why = identity.problem.empty() ? "names no compatible strings" : identity.problem;
        return unknown(fmt::format("The board's identity cannot be told: the description of {} {}", chip, why),
                       fmt::format("无法确认开发板型号:{} 的芯片描述没有可用的 compatible 字符串", chip));
    }
    if (!board || board->empty())
        return unknown("The board's identity cannot be told: it has no /proc/device-tree/compatible",
                       "无法确认开发板型号:开发板没有 /proc/device-tree/compatible");
    // One exact string in common is enough, wherever it stands in either list.
    for (const std::string& s : *board)
        if (std::find(identity.compatible.begin(), identity.compatible.end(), s) != identity.compatible.end())
            return {IdentityVerdict::match, {}, {}, *board, {}, {}};
    return {IdentityVerdict::mismatch,
            fmt::format("This board is not {}: its device tree says {}, and {} is {}", chip, quoted_list(*board), chip,
                        quoted_list(identity.compatible)),
            fmt::format("此开发板不是 {}:其设备树为 {},而 {} 为 {}", chip, quoted_list(*board), chip,
                        quoted_list(identity.compatible)),
            *board, {}, {}};
}

IdentityCheck check_chip_id(const std::string& chip, const ChipIdentity& identity, std::optional<uint32_t> word,
                            const std::string& why) {
    if (!identity.chip_id) {
        const std::string reason = identity.problem.empty() ? "has no chip_id" : identity.problem;
        return unknown(fmt::format("The board's identity cannot be told: the description of {} {}", chip, reason),
                       fmt::format("无法确认芯片型号:{} 的芯片描述没有可用的 chip_id", chip));
    }
    const ChipIdRegister& id = *identity.chip_id;
    if (!word)
        return unknown(fmt::format("The board's identity cannot be told: its identity register 0x{:08x} could not be "
                                   "read ({})",
                                   id.address, quoted_text(why)),
                       fmt::format("无法确认芯片型号:无法读取芯片标识寄存器 0x{:08x}({})", id.address, quoted_text(why)));
    // Bits outside the mask are ignored on both sides: with mask 0xffff and value 0x1234, a word
    // of 0xa0001234 matches.
    if ((*word & id.mask) == (id.value & id.mask)) return {IdentityVerdict::match, {}, {}, {}, word, {}};
    // The Chinese sentence names the mask before the board's value, so the two argument lists
    // differ in order.
    IdentityCheck check{IdentityVerdict::mismatch,
            fmt::format("This board is not {}: its identity register 0x{:08x} holds 0x{:x} in mask 0x{:x}, and {} has "
                        "0x{:x} there",
                        chip, id.address, *word & id.mask, id.mask, chip, id.value & id.mask),
            fmt::format("此开发板不是 {}:其芯片标识寄存器 0x{:08x} 在掩码 0x{:x} 内为 0x{:x},而 {} 应为 0x{:x}", chip,
                        id.address, id.mask, *word & id.mask, chip, id.value & id.mask)};
    check.board_word = word;
    return check;
}

std::string_view verdict_name(IdentityVerdict verdict) {
    switch (verdict) {
    case IdentityVerdict::match: return "match";
    case IdentityVerdict::mismatch: return "mismatch";
    case IdentityVerdict::unknown: break;
    }
    return "unknown";
}

}  // namespace lumaro
