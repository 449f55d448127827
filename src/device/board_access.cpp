#include "device/board_access.h"

#include <fmt/format.h>

#include "device/batched_reads.h"
#include "model/write_check.h"

namespace lumaro {

RegisterAccess board_register_access(Device* device, BoardWriter* writer, std::string page, NotTakenNote not_taken,
                                     NotTaken policy) {
    RegisterAccess access{
        [device](uint32_t address) { return read_board_word(device, address); },
        [device, writer, page = std::move(page), not_taken = std::move(not_taken), policy](
            uint32_t address, uint32_t word, const WriteNote& note) {
            if (!device) throw NotConnected(fmt::format("writing 0x{:08x}", address));
            const WriteIntent intent{address, word, written_bits(word, note.field), {}, page, note.what};
            const WriteOutcome outcome = send_write(writer, *device, intent);
            if (outcome.taken()) return;
            if (not_taken) not_taken(intent, outcome);
            if (policy == NotTaken::goes_on) return;
            throw AdbFailure(fmt::format("the board did not take the write: {} should hold 0x{:x} in the written bits "
                                         "but holds 0x{:x}",
                                         register_label(intent), outcome.check.expected, outcome.check.read));
        },
    };
    if (device) describe_commands(access, *device);
    return access;
}

}  // namespace lumaro
