/*
 * Assembles the register access whose reads and writes go to the board. A write first meets the
 * stored refusal, then goes through send_write, and its outcome decides between returning,
 * reporting and throwing. The refusal text is the state that links one write to the next.
 */
#include "device/board_access.h"

#include <fmt/format.h>

#include "device/batched_reads.h"
#include "model/write_check.h"

namespace lumaro {

RegisterAccess board_register_access(Device* device, BoardWriter* writer, std::string page, NotTakenNote not_taken,
                                     NotTaken policy, std::shared_ptr<std::string> refused) {
    // Held by shared pointer so that copies of the access, and a caller who passed the string in,
    // see the same refusal.
    if (!refused) refused = std::make_shared<std::string>();
    RegisterAccess access{
        [device](uint32_t address) { return read_board_word(device, address); },
        [device, writer, page = std::move(page), not_taken = std::move(not_taken), policy, refused](
            uint32_t address, uint32_t word, const WriteNote& note) {
            if (!device) throw NotConnected(fmt::format("writing 0x{:08x}", address));
            // A non-empty text is the mark of an earlier refusal.
            if (!refused->empty()) throw WriteRefused(*refused);
            const WriteIntent intent{address, word, written_bits(word, note.field), {}, page, note.what};
            WriteOutcome outcome;
            try {
                outcome = send_write(writer, *device, intent);
            } catch (const WriteRefused& e) {
                *refused = e.what();
                throw;
            }
            if (outcome.taken()) return;
            // Called before the policy is looked at, so a caller that goes on still hears of the
            // write.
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
