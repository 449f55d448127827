/*
 * Judges whether the connected board matches the chip description. The device tree file is tried
 * first; the identity register is read only when the device offers no file at all. Failed reads
 * are caught and turned into a verdict carrying the reason, so callers get a result rather than an
 * exception from the board.
 */
#include "device/board_identity.h"

#include "device/board_word.h"
#include "model/log.h"

namespace lumaro {

namespace {

constexpr std::string_view kCompatibleFile = "/proc/device-tree/compatible";

void mark_late(IdentityCheck& check, const std::string& late) {
    check.late = late;
    if (!late.empty()) LOG_DEBUG("{} {}", kCompatibleFile, late);
}

}  // namespace

IdentityCheck check_board_identity(Device& device, const std::string& chip, const ChipIdentity& identity) {
    // A board with a kernel tells by its device tree; a debugger reaches no
    // files, and its identity register tells instead.
    std::optional<BoardFile> file;
    try {
        file = device.ReadBoardFile(kCompatibleFile);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}: {}", kCompatibleFile, e.what());
        IdentityCheck unread = check_compatible(chip, identity, std::nullopt);
        // With no compatible strings described there was nothing to compare, so the read failure
        // is not given as the reason.
        if (identity.compatible.empty()) return unread;
        unread.text = "The board's identity cannot be told: " + std::string(kCompatibleFile) + " could not be read (" +
                      e.what() + ")";
        unread.text_cn = "无法确认开发板型号:无法读取 " + std::string(kCompatibleFile) + "(" + e.what() + ")";
        return unread;
    }
    // Any file result settles the check here, even one with a non-zero status, which is judged as
    // having no strings; the register is not consulted.
    if (file) {
        // Status 1 with "No such file or directory": booted without a device tree.
        IdentityCheck check = check_compatible(
            chip, identity, file->status == 0 ? std::optional(compatible_strings(file->bytes)) : std::nullopt);
        mark_late(check, file->late);
        return check;
    }
    // Tested before the address is taken from chip_id below.
    if (!identity.chip_id) return check_chip_id(chip, identity, std::nullopt);
    try {
        return check_chip_id(chip, identity, read_board_word(&device, identity.chip_id->address));
    } catch (const std::exception& e) {
        LOG_DEBUG("chip identity register: {}", e.what());
        // The failure's text goes along so that the verdict can say why the register gave no
        // answer.
        return check_chip_id(chip, identity, std::nullopt, e.what());
    }
}

std::optional<IdentityCheck> check_board_identity(Device& device, const std::string& chip, const ChipValue& description) {
    const ChipIdentity identity = chip_identity(description);
    // Returns before any exchange with the board.
    if (!says_identity(identity)) return std::nullopt;
    return check_board_identity(device, chip, identity);
}

}  // namespace lumaro
