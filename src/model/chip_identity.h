#pragma once
// Which chip a board carries, as the board itself tells it: the device
// tree's compatible strings (over ADB) or an identity register (over the
// debugger), and what a chip description says they should be. Writing one
// chip's addresses into another chip's board reaches the wrong registers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

// A register that identifies the silicon: it reads value in mask.
struct ChipIdRegister {
    uint32_t address = 0;
    uint32_t mask = 0xffffffff;
    uint32_t value = 0;
};

// The members "compatible" (any one of them on the board matches) and
// "chip_id" of a description. Both are optional.
struct ChipIdentity {
    std::vector<std::string> compatible;
    std::optional<ChipIdRegister> chip_id;
    // Why a member present could not be read; it then counts as absent.
    std::string problem;
};
ChipIdentity chip_identity(const ChipValue& chip);
// True when the description says anything about its boards (a member, even
// one that could not be read): only then is a board checked.
inline bool says_identity(const ChipIdentity& identity) {
    return !identity.compatible.empty() || identity.chip_id || !identity.problem.empty();
}

// The strings of /proc/device-tree/compatible: each ended by a NUL byte,
// most specific first. Empty strings are left out.
std::vector<std::string> compatible_strings(std::string_view bytes);

// Fits, contradicts, cannot tell. A write treats "cannot tell" as it treats
// "contradicts": it asks first (the command line: --force).
enum class IdentityVerdict { match, mismatch, unknown };

struct IdentityCheck {
    IdentityVerdict verdict = IdentityVerdict::unknown;
    // What the window and the command line say: the mismatch naming both
    // chips, or why the identity could not be told. Empty on a match.
    std::string text;
    std::string text_cn;
    // What the board said, for the records of a read: its compatible
    // strings, or its identity register's word.
    std::vector<std::string> board_compatible;
    std::optional<uint32_t> board_word;
    // "answered after 8512 ms; deadline 8000 ms" when the board's answer
    // came whole but late, and was used.
    std::string late;
};

// "match", "mismatch", "unknown": the verdict as the JSON records name it.
std::string_view verdict_name(IdentityVerdict verdict);

// The device tree's verdict. board: its compatible strings; none when the
// board has no such file (booted without a device tree).
IdentityCheck check_compatible(const std::string& chip, const ChipIdentity& identity,
                               const std::optional<std::vector<std::string>>& board);
// The identity register's verdict. word: as read; none when it could not be
// read, with why.
IdentityCheck check_chip_id(const std::string& chip, const ChipIdentity& identity, std::optional<uint32_t> word,
                            const std::string& why = {});

}  // namespace lumaro
