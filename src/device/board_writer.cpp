#include "device/board_writer.h"

#include <stdexcept>

#include <fmt/format.h>

#include "device/board_word.h"
#include "device/ocd_device.h"
#include "model/log.h"

namespace lumaro {

namespace {

ReplayForm replay_form(const Device& device) {
    if (auto* ocd = dynamic_cast<const OcdDevice*>(&device))
        return ocd->dialect() == OcdDialect::Stock ? ReplayForm::OcdStock : ReplayForm::OcdBundled;
    return ReplayForm::Adb;
}

}  // namespace

std::string register_label(const WriteIntent& intent) {
    return intent.reg.empty() ? fmt::format("0x{:08x}", intent.address) : intent.reg;
}

void BoardWriter::confirm(const WriteQuestion& question) const {
    if (!_ask || !_ask(question)) throw WriteRefused(question.text);
}

WriteOutcome BoardWriter::write(Device& device, const WriteIntent& intent) {
    if (_board_question) {
        confirm(*_board_question);
        _board_question.reset();  // yes holds for this connection
    }
    if (!device.IoWrite(intent.address, intent.word))
        throw NotConnected(fmt::format("writing 0x{:08x} to {}", intent.word, register_label(intent)));

    JournalEntry entry{local_time_text(), _chip,         intent.page, intent.what, replay_form(device),
                       intent.address,    intent.word,   std::nullopt};
    auto journal = [&] {
        if (_journal && !_journal->append(entry)) LOG_DEBUG("write of {} not journalled", intent.what);
    };
    WriteOutcome outcome;
    if (!_verify) {
        journal();
        return outcome;
    }
    // The write reached the board: it is journalled whatever the read-back does.
    try {
        outcome.read_word = read_board_word(&device, intent.address);
    } catch (...) {
        journal();
        throw;
    }
    outcome.read_back = true;
    outcome.check = compare_read_back(intent.word, intent.bits, outcome.read_word);
    entry.read_back = outcome.read_word;
    journal();
    return outcome;
}

WriteOutcome send_write(BoardWriter* writer, Device& device, const WriteIntent& intent) {
    static BoardWriter unchecked(nullptr, false);
    return (writer ? *writer : unchecked).write(device, intent);
}

}  // namespace lumaro
