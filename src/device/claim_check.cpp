#include "device/claim_check.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "device/adb_device.h"
#include "device/board_word.h"
#include "device/board_writer.h"
#include "model/gpio_names.h"
#include "model/ppr.h"

namespace lumaro {

namespace {

// A companion field ("gpio0b0_sel2" of "..._L2") only completes a selection
// made in its main field.
bool is_companion(const IomuxIndex& iomux, std::string_view reg, std::string_view field) {
    if (!reg.ends_with('2') || !field.ends_with('2')) return false;
    return iomux.find_field(reg.substr(0, reg.size() - 1), field.substr(0, field.size() - 1)) != nullptr;
}

// What the signal table says of the pin's field: the package pin and the
// signal that mux value selects there.
struct FieldSignal {
    std::string pin;
    std::string signal;
};

FieldSignal field_signal(const SignalDS& signals, const std::string& gpio, const std::string& reg,
                         const std::string& field, uint32_t mux) {
    FieldSignal found;
    for (std::size_t row = 0; row < signals.size(); ++row) {
        const auto& c = signals.columns(row);
        if (c[SignalDS::COL_GPIO] != gpio) continue;
        if (found.pin.empty()) found.pin = c[SignalDS::COL_PIN];
        if (c[SignalDS::COL_REG] != reg || c[SignalDS::COL_FIELD] != field) continue;
        try {
            if (signals.mux_value(signals.name(row)) == mux) {
                found.signal = signals.name(row);
                // The GPIO function wins a tie: it is what a GPIO user needs.
                if (is_gpio_function_name(found.signal)) break;
            }
        } catch (const std::exception&) {
            // A broken mux value selects nothing.
        }
    }
    return found;
}

std::string owner_words(const PinClaim& c) {
    std::string words = c.mux_owner.empty() ? "GPIO " + c.gpio_owner : c.mux_owner;
    if (!c.mux_owner.empty() && !c.function.empty())
        words += fmt::format(" (function {}{})", c.function, c.group.empty() ? "" : ", group " + c.group);
    return words;
}

std::string pin_words(const ClaimedRemux& r) {
    return r.pin.empty() ? r.claim.gpio : fmt::format("{} ({})", r.pin, r.claim.gpio);
}

}  // namespace

PinClaims read_pin_claims(Device& device) {
    auto* adb = dynamic_cast<AdbDevice*>(&device);
    if (!adb) return {};
    std::optional<std::string> text = adb->ReadBoardFile(kPinmuxPinsPath);
    return text ? parse_pinmux_pins(*text) : PinClaims{};
}

std::vector<ClaimedRemux> claimed_remuxes(const PinClaims& claims, const SignalDS& signals, const IomuxIndex& iomux,
                                          const std::vector<RegisterWrite>& writes,
                                          const std::function<std::optional<uint32_t>(uint32_t)>& current) {
    std::vector<ClaimedRemux> out;
    std::map<uint32_t, std::optional<uint32_t>> words;  // each register read once
    auto word_at = [&](uint32_t address) {
        auto it = words.find(address);
        if (it == words.end()) it = words.emplace(address, current ? current(address) : std::nullopt).first;
        return it->second;
    };
    for (const PinClaim& claim : claims.pins()) {
        if (!claim.claimed() || claim.gpio.empty()) continue;
        for (const IomuxIndex::FieldAt& at : iomux.first_fields_starting_with(claim.gpio)) {
            if (!at.reg->address || is_companion(iomux, at.reg->name, at.field->name)) continue;
            const uint32_t mask = static_cast<uint32_t>(((uint64_t{1} << at.field->width) - 1) << at.field->offset);
            for (const RegisterWrite& w : writes) {
                if (w.address != *at.reg->address) continue;
                const uint32_t enabled = (w.word >> 16) & mask;
                if (enabled == 0) continue;
                const std::optional<uint32_t> now = word_at(w.address);
                const uint32_t after = ((now.value_or(0) & ~enabled) | (w.word & enabled)) & mask;
                if (now && after == (*now & mask)) continue;
                const uint32_t to_mux = after >> at.field->offset;
                FieldSignal f = field_signal(signals, claim.gpio, at.reg->name, at.field->name, to_mux);
                // A GPIO user keeps its pin while the pin stays a GPIO.
                if (claim.mux_owner.empty() && is_gpio_function_name(f.signal)) continue;
                const bool listed = std::any_of(out.begin(), out.end(),
                                                [&](const ClaimedRemux& r) { return r.claim.gpio == claim.gpio; });
                if (!listed) out.push_back({claim, std::move(f.pin), to_mux, std::move(f.signal)});
            }
        }
    }
    return out;
}

WriteQuestion remux_question(const std::vector<ClaimedRemux>& remuxes) {
    WriteQuestion q;
    q.risk = WriteRisk::claimed_pin;
    for (const ClaimedRemux& r : remuxes) {
        const std::string to = r.to_function.empty() ? fmt::format("mux value {}", r.to_mux) : r.to_function;
        q.text += fmt::format("{}{} is claimed by the kernel: {}. Changing it to {} may stop the kernel working with it.",
                              q.text.empty() ? "" : "\n", pin_words(r), owner_words(r.claim), to);
        q.text_cn += fmt::format("{}{} 已被内核占用:{}。改为 {} 可能使内核无法再使用它。", q.text_cn.empty() ? "" : "\n",
                                 pin_words(r), owner_words(r.claim), to);
    }
    return q;
}

std::optional<WriteQuestion> confirm_remux(Device& device, const BoardWriter& writer, const SignalDS& signals,
                                           const IomuxIndex& iomux, const std::vector<RegisterWrite>& writes) {
    const PinClaims claims = read_pin_claims(device);
    if (claims.empty()) return std::nullopt;
    const std::vector<ClaimedRemux> remuxes =
        claimed_remuxes(claims, signals, iomux, writes, [&](uint32_t address) -> std::optional<uint32_t> {
            return read_board_word(&device, address);
        });
    if (remuxes.empty()) return std::nullopt;
    WriteQuestion question = remux_question(remuxes);
    writer.confirm(question);
    return question;
}

}  // namespace lumaro
