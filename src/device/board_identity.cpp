#include "device/board_identity.h"

#include "device/adb_device.h"
#include "device/board_word.h"
#include "model/log.h"

namespace lumaro {

namespace {

constexpr std::string_view kCompatibleFile = "/proc/device-tree/compatible";

}  // namespace

IdentityCheck check_board_identity(Device& device, const std::string& chip, const ChipIdentity& identity) {
    if (auto* adb = dynamic_cast<AdbDevice*>(&device)) {
        if (identity.compatible.empty()) return check_compatible(chip, identity, std::nullopt);
        try {
            std::optional<std::string> bytes = adb->ReadBoardFile(kCompatibleFile);
            return check_compatible(chip, identity,
                                    bytes ? std::optional(compatible_strings(*bytes)) : std::nullopt);
        } catch (const std::exception& e) {
            LOG_DEBUG("{}: {}", kCompatibleFile, e.what());
            IdentityCheck unread = check_compatible(chip, identity, std::nullopt);
            unread.text = "The board's identity was not checked: " + std::string(kCompatibleFile) +
                          " could not be read (" + e.what() + ")";
            return unread;
        }
    }
    if (!identity.chip_id) return check_chip_id(chip, identity, std::nullopt);
    try {
        return check_chip_id(chip, identity, read_board_word(&device, identity.chip_id->address));
    } catch (const std::exception& e) {
        LOG_DEBUG("chip identity register: {}", e.what());
        return check_chip_id(chip, identity, std::nullopt, e.what());
    }
}

std::optional<IdentityCheck> check_board_identity(Device& device, const std::string& chip, const ChipValue& description) {
    const ChipIdentity identity = chip_identity(description);
    if (!says_identity(identity)) return std::nullopt;
    return check_board_identity(device, chip, identity);
}

}  // namespace lumaro
