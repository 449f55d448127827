/*
 * Works out whether register writes would take a pin away from the kernel, and has the user asked
 * before anything is sent. confirm_remux drives it: read_claims fetches and grades the kernel's
 * claims, claimed_remuxes and remuxes compare the enabled mux fields with the words on the board,
 * and remux_question turns what they find into one text for the writer. Both comparisons rest on
 * changed_value for the new mux value and on field_signal for the signal it selects. The check has
 * to run before the writes, because it compares them with what the registers hold at that moment.
 */
#include "device/claim_check.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "device/board_word.h"
#include "device/board_writer.h"
#include "device/text.h"
#include "model/ascii.h"
#include "model/gpio_names.h"
#include "model/ppr.h"

namespace lumaro {

namespace {

// A companion field ("gpio0b0_sel2" of "..._L2") only completes a selection
// made in its main field.
bool is_companion(const IomuxIndex& iomux, std::string_view reg, std::string_view field) {
    // Both names must end in 2 and the pair without that digit must exist in the index. A register
    // whose name merely ends in 2, with no main field behind it, is therefore still treated as a
    // main field.
    if (!reg.ends_with('2') || !field.ends_with('2')) return false;
    return iomux.find_field(reg.substr(0, reg.size() - 1), field.substr(0, field.size() - 1)) != nullptr;
}

// What the signal table says of the pin's field: the package pin and the
// signal that mux value selects there.
struct FieldSignal {
    std::string pin;
    std::string signal;
};

// Scans the whole table, since one mux value can match several rows: the last match stands unless
// a GPIO function is met, which ends the scan. The package pin comes from the first row of the
// GPIO that has one, so it can be known even when no signal matches the value.
FieldSignal field_signal(const SignalDS& signals, const std::string& gpio, const std::string& reg,
                         const std::string& field, uint32_t mux) {
    FieldSignal found;
    for (std::size_t row = 0; row < signals.size(); ++row) {
        const auto& c = signals.columns(row);
        if (c[SignalDS::COL_GPIO] != gpio) continue;
        if (found.pin.empty()) found.pin = c[SignalDS::COL_PIN];
        if (c[SignalDS::COL_REG] != reg || c[SignalDS::COL_FIELD] != field) continue;
        try {
            // The try sits inside the loop, so a row that throws is passed over and later rows can
            // still match.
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

// A mux owner takes precedence over a GPIO owner. With owner "x", function "f" and group "g" this
// gives "x (function f, group g)"; with no mux owner it gives "GPIO " and the GPIO owner.
std::string owner_words(const PinClaim& c) {
    std::string words = c.mux_owner.empty() ? "GPIO " + c.gpio_owner : c.mux_owner;
    if (!c.mux_owner.empty() && !c.function.empty())
        words += fmt::format(" (function {}{})", c.function, c.group.empty() ? "" : ", group " + c.group);
    return words;
}

// Gives "A12 (gpio1b2)", or just "gpio1b2" when the signal table knows no package pin.
std::string pin_words(const std::string& pin, const std::string& gpio) {
    return pin.empty() ? gpio : fmt::format("{} ({})", pin, gpio);
}

}  // namespace

ClaimsReading read_claims(Device& device) {
    ClaimsReading reading;
    std::optional<BoardFile> file;
    try {
        // NotConnected has its own handler ahead of the general one, so that a missing board
        // reaches the caller as an exception instead of being graded as unreadable claims.
        file = device.ReadBoardFile(kPinmuxPinsPath);
    } catch (const NotConnected&) {
        throw;
    } catch (const std::exception& e) {
        reading.state = ClaimsReading::State::unreadable;
        reading.why = e.what();
        return reading;
    }
    // The state is still its default, no_kernel, which makes confirm_remux stop without a
    // question.
    if (!file) return reading;  // no kernel to ask
    reading.late = file->late;
    // Rows are parsed before the error lines are looked at, because one answer can hold both: some
    // controllers' rows and cat's complaints about others.
    reading.claims = parse_pinmux_pins(file->bytes);
    // cat names each file it could not read: "cat: <file>: <reason>". The
    // pattern itself stands there when nothing matched it (no debugfs), or
    // when the folder may not be looked into (not root).
    bool pattern_failed = false;
    for (std::string_view line : split_lines(file->bytes)) {
        line = trim(line);
        if (!line.starts_with("cat: ") || line.find("pinmux-pins: ") == std::string_view::npos) continue;
        const std::string_view what = line.substr(5);
        // The path still holds its asterisk only if the shell passed the pattern on unexpanded, so
        // this tells a pattern that failed as a whole from a single controller's file that failed.
        if (what.starts_with(kPinmuxPinsPath)) {
            pattern_failed = true;
            reading.why = quoted_text(what);
        } else if (reading.failed.size() < 64) {
            // The cap of 64 bounds the list for a board that answers with a flood of errors. The
            // "and N more" in the question counts from this list, so it goes no higher than 63.
            reading.failed.push_back(quoted_text(what));
        }
    }
    // Rows outweigh error lines: hidden and unreadable are chosen only when not a single claim
    // arrived.
    if (pattern_failed && reading.claims.empty()) {
        reading.state = ClaimsReading::State::hidden;
    } else if (reading.claims.empty()) {
        // Bytes that are no claims file say nothing about any pin.
        reading.state = ClaimsReading::State::unreadable;
        if (reading.why.empty())
            reading.why = reading.failed.empty()
                              ? fmt::format("{} holds no pin rows ({} bytes came)", kPinmuxPinsPath, file->bytes.size())
                              : reading.failed.front();
    } else if (!reading.failed.empty() || file->status != 0) {
        reading.state = ClaimsReading::State::partial;
        // A partial reading must have at least one entry in failed, since confirm_remux takes its
        // front without checking. A bad exit status with no file named gets an entry of its own
        // here.
        if (reading.failed.empty()) reading.failed.push_back(fmt::format("cat ended with status {}", file->status));
    } else {
        reading.state = ClaimsReading::State::complete;
    }
    return reading;
}

// Unlike read_claims, this does not grade the answer: rows that arrived are returned even if other
// files failed, and a failed exchange throws.
PinClaims read_pin_claims(Device& device) {
    const std::optional<BoardFile> file = device.ReadBoardFile(kPinmuxPinsPath);
    return file ? parse_pinmux_pins(file->bytes) : PinClaims{};
}

namespace {

// The pin behind an IOMUX field, from the signal table: its GPIO and package pin.
struct FieldPin {
    std::string gpio;
    std::string pin;
};

// Goes from field to pin, the opposite way to field_signal. The first row with a GPIO decides; an
// empty result means the table ties the field to no GPIO, and remuxes then skips it.
FieldPin field_pin(const SignalDS& signals, const std::string& reg, const std::string& field) {
    for (std::size_t row = 0; row < signals.size(); ++row) {
        const auto& c = signals.columns(row);
        if (c[SignalDS::COL_REG] == reg && c[SignalDS::COL_FIELD] == field && !c[SignalDS::COL_GPIO].empty())
            return {c[SignalDS::COL_GPIO], c[SignalDS::COL_PIN]};
    }
    return {};
}

// Width 4 at offset 8 gives 0xF00. The shift is done in 64 bits because shifting a 32-bit one by a
// width of 32 would be undefined.
uint32_t field_mask(const IomuxField& field) {
    return static_cast<uint32_t>(((uint64_t{1} << field.width) - 1) << field.offset);
}

// The field's value after the write, when the write changes it.
std::optional<uint32_t> changed_value(const RegisterWrite& w, const IomuxField& field, std::optional<uint32_t> now) {
    const uint32_t mask = field_mask(field);
    // The upper half of the word holds the write enables for the lower half, so only enabled bits
    // change. For mask 0xF00 and word 0x0F000200, enabled is 0xF00; if the register holds 0x0100,
    // the field becomes 0x200 and the result is 2. If it already holds 0x0200, there is no change
    // and no result.
    const uint32_t enabled = (w.word >> 16) & mask;
    if (enabled == 0) return std::nullopt;
    // Bits of the field that are not enabled keep their present value, or count as 0 when the
    // present word is unknown.
    const uint32_t after = ((now.value_or(0) & ~enabled) | (w.word & enabled)) & mask;
    // Only a known word can prove that nothing changes. With an unknown one the write counts as a
    // change, so doubt leads to a question and not to silence.
    if (now && after == (*now & mask)) return std::nullopt;
    return after >> field.offset;
}

// Each register read once, however many fields ask.
class WordsNow {
public:
    // Keeps a reference, so the function passed in must outlive this object.
    explicit WordsNow(const CurrentWord& current) : _current(current) {}
    std::optional<uint32_t> operator()(uint32_t address) {
        auto it = _words.find(address);
        // A word that could not be read is remembered too and is not asked for again. An empty
        // function yields no word for any address.
        if (it == _words.end()) it = _words.emplace(address, _current ? _current(address) : std::nullopt).first;
        return it->second;
    }

private:
    const CurrentWord& _current;
    std::map<uint32_t, std::optional<uint32_t>> _words;
};

}  // namespace

std::vector<ClaimedRemux> claimed_remuxes(const PinClaims& claims, const SignalDS& signals, const IomuxIndex& iomux,
                                          const std::vector<RegisterWrite>& writes, const CurrentWord& current) {
    std::vector<ClaimedRemux> out;
    WordsNow word_at(current);
    for (const PinClaim& claim : claims.pins()) {
        // A row nobody owns has nothing to lose, and one without a GPIO name cannot be matched to
        // a field.
        if (!claim.claimed() || claim.gpio.empty()) continue;
        for (const IomuxIndex::FieldAt& at : iomux.first_fields_starting_with(claim.gpio)) {
            if (!at.reg->address || is_companion(iomux, at.reg->name, at.field->name)) continue;
            for (const RegisterWrite& w : writes) {
                // The enable bits are tested before word_at is called, so a register is read from
                // the board only if a write really touches the claimed pin's field.
                if (w.address != *at.reg->address || ((w.word >> 16) & field_mask(*at.field)) == 0) continue;
                // Each write is compared with the word the board holds before any of them is sent,
                // not with the result of an earlier write in the list.
                const std::optional<uint32_t> to_mux = changed_value(w, *at.field, word_at(w.address));
                if (!to_mux) continue;
                FieldSignal f = field_signal(signals, claim.gpio, at.reg->name, at.field->name, *to_mux);
                // A GPIO user keeps its pin while the pin stays a GPIO.
                if (claim.mux_owner.empty() && is_gpio_function_name(f.signal)) continue;
                const bool listed = std::any_of(out.begin(), out.end(),
                                                [&](const ClaimedRemux& r) { return r.claim.gpio == claim.gpio; });
                // One entry per GPIO, whatever the number of fields or writes that touch it; the
                // first change found is the one reported.
                if (!listed) out.push_back({claim, std::move(f.pin), *to_mux, std::move(f.signal)});
            }
        }
    }
    return out;
}

// Starts from the writes instead of the claims, so it also finds pins for which no claim arrived.
std::vector<Remux> remuxes(const SignalDS& signals, const IomuxIndex& iomux, const std::vector<RegisterWrite>& writes,
                           const CurrentWord& current) {
    std::vector<Remux> out;
    WordsNow word_at(current);
    for (const RegisterWrite& w : writes) {
        for (const IomuxRegister& reg : iomux.registers()) {
            // A register without an address compares unequal to every write and is skipped.
            if (reg.address != w.address) continue;
            for (const IomuxField& field : reg.fields) {
                if (is_companion(iomux, reg.name, field.name) || ((w.word >> 16) & field_mask(field)) == 0) continue;
                const std::optional<uint32_t> to_mux = changed_value(w, field, word_at(w.address));
                if (!to_mux) continue;
                FieldPin p = field_pin(signals, reg.name, field.name);
                if (p.gpio.empty()) continue;
                // The converted name is what the claims are searched by later, while field_signal
                // below needs the table's own spelling in p.gpio.
                const std::string gpio = gpio_member_name(p.gpio);
                if (std::any_of(out.begin(), out.end(), [&](const Remux& r) { return r.gpio == gpio; })) continue;
                FieldSignal f = field_signal(signals, p.gpio, reg.name, field.name, *to_mux);
                out.push_back({gpio, std::move(p.pin), *to_mux, std::move(f.signal)});
            }
        }
    }
    return out;
}

// Builds both languages side by side: one line for each claimed pin, then a single line for all
// the untold pins together. With both lists empty the text stays empty, so confirm_remux returns
// before calling it in that case.
WriteQuestion remux_question(const std::vector<ClaimedRemux>& remuxes, const std::vector<Remux>& untold,
                             const std::string& why) {
    WriteQuestion q;
    q.risk = WriteRisk::claimed_pin;
    auto add = [&](const std::string& en, const std::string& cn) {
        q.text += (q.text.empty() ? "" : "\n") + en;
        q.text_cn += (q.text_cn.empty() ? "" : "\n") + cn;
    };
    for (const ClaimedRemux& r : remuxes) {
        // Without a known signal the sentence falls back on the number, as in "mux value 3".
        const std::string to = r.to_function.empty() ? fmt::format("mux value {}", r.to_mux) : r.to_function;
        add(fmt::format("{} is claimed by the kernel: {}. Changing it to {} may stop the kernel working with it.",
                        pin_words(r.pin, r.claim.gpio), owner_words(r.claim), to),
            fmt::format("{} 已被内核占用:{}。改为 {} 可能使内核无法再使用它。", pin_words(r.pin, r.claim.gpio),
                        owner_words(r.claim), to));
    }
    if (!untold.empty()) {
        std::string pins;
        for (const Remux& r : untold) pins += (pins.empty() ? "" : ", ") + pin_words(r.pin, r.gpio);
        add(fmt::format("Whether the kernel has claimed {} cannot be told ({}). Changing {} may take {} from a driver.",
                        pins, why, untold.size() == 1 ? "its function" : "their functions",
                        untold.size() == 1 ? "it" : "them"),
            fmt::format("无法确认内核是否占用了 {}({})。改变其功能可能使驱动失去它。", pins, why));
    }
    return q;
}

RemuxCheck confirm_remux(Device& device, const BoardWriter& writer, const SignalDS& signals, const IomuxIndex& iomux,
                         const std::vector<RegisterWrite>& writes) {
    RemuxCheck check;
    const ClaimsReading reading = read_claims(device);
    using State = ClaimsReading::State;
    // Leaves before any register is read: with no kernel there are no claims to lose.
    if (reading.state == State::no_kernel) return check;
    const CurrentWord current = [&](uint32_t address) -> std::optional<uint32_t> {
        try {
            return read_board_word(&device, address);
        } catch (const NotConnected&) {
            // Losing the board ends the check; any other read failure only makes that one word
            // unknown.
            throw;
        } catch (const std::exception&) {
            return std::nullopt;  // then every enabled field counts as changed
        }
    };
    if (reading.state == State::hidden) {
        // Many production boards have no debugfs: said on every re-mux, not
        // blocked. Any field the write enables counts, so no board read is
        // spent on a note.
        if (remuxes(signals, iomux, writes, {}).empty()) return check;
        check.note = fmt::format("the kernel's pin claims were not checked: the board shows none ({})", reading.why);
        check.note_cn = fmt::format("未检查内核的管脚占用:开发板不提供({})", reading.why);
        return check;
    }
    // This pass and the remuxes pass below each keep their own cache, so a register can be read
    // once in each.
    const std::vector<ClaimedRemux> claimed = claimed_remuxes(reading.claims, signals, iomux, writes, current);
    // Pins no file that arrived lists cannot be told.
    std::vector<Remux> untold;
    std::string why;
    if (reading.state != State::complete) {
        // A pin with a row, claimed or free, was already settled by claimed_remuxes; only pins
        // without one stay in doubt. After a complete reading a missing row raises no doubt, so
        // this step is skipped.
        for (Remux& r : remuxes(signals, iomux, writes, current))
            if (!reading.claims.find(r.gpio)) untold.push_back(std::move(r));
        // With three failed files this ends as "no answer: the claims of", the first entry, and
        // "and 2 more".
        why = reading.state == State::partial ? "the claims of " + reading.failed.front() : reading.why;
        if (reading.state == State::partial && reading.failed.size() > 1)
            why += fmt::format(" and {} more", reading.failed.size() - 1);
        why = "no answer: " + why;
    }
    if (claimed.empty() && untold.empty()) return check;
    WriteQuestion question = remux_question(claimed, untold, why);
    if (!reading.late.empty()) {
        question.text += "\n(The claims came late: " + reading.late + "; they were used.)";
        question.text_cn += "\n(占用信息来迟:" + reading.late + ";已采用。)";
    }
    // Throws when the answer is no, so asked is filled only after a yes.
    writer.confirm(question);
    check.asked = std::move(question);
    return check;
}

}  // namespace lumaro
