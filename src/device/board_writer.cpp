#include "device/board_writer.h"

#include <stdexcept>

#include <fmt/format.h>

#include "device/adb_device.h"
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

std::string trouble_text(const WriteJournal& journal, const std::string& why) {
    return fmt::format("the write journal {} cannot be written ({})", journal.file().string(), why);
}

}  // namespace

std::string register_label(const WriteIntent& intent) {
    return intent.reg.empty() ? fmt::format("0x{:08x}", intent.address) : intent.reg;
}

std::string journal_board_name(const Device& device) {
    if (auto* adb = dynamic_cast<const AdbDevice*>(&device)) return "adb " + adb->serial();
    if (auto* ocd = dynamic_cast<const OcdDevice*>(&device)) {
        const std::string config = ocd->dialect() == OcdDialect::Stock ? ocd->config().string() : "bundled";
        return fmt::format("openocd {}, target {}", config, ocd->target());
    }
    return {};
}

void BoardWriter::confirm(const WriteQuestion& question) const {
    if (!_ask || !_ask(question)) throw WriteRefused(question.text);
}

WriteOutcome BoardWriter::write(Device& device, const WriteIntent& intent) {
    if (_board_question) {
        confirm(*_board_question);
        _board_question.reset();  // yes holds for this connection
    }
    JournalEntry entry{local_time_text(), _chip,       intent.page,  intent.what, replay_form(device),
                       intent.address,    intent.word, std::nullopt, _board};
    // The journal first: a write it cannot take is not made unless the user
    // agrees to write without it.
    JournalSlot slot;
    if (_journal) {
        // Room for the comment with its read-back word.
        entry.read_back = 0;
        slot = _journal->open_slot(journal_text(entry).size());
        entry.read_back.reset();
        if (slot.ok()) {
            _journal_trouble.clear();
        } else {
            _journal_trouble = trouble_text(*_journal, slot.error());
            if (!_without_journal) {
                confirm({WriteRisk::no_journal,
                         fmt::format("The write journal {} cannot be written ({}): nothing was written to the board",
                                     _journal->file().string(), slot.error()),
                         fmt::format("写入日志 {} 无法写入({}):没有向板子写入任何内容", _journal->file().string(),
                                     slot.error())});
                _without_journal = true;  // holds for the session
            }
            LOG_DEBUG("{}: {} goes ahead without journal", _journal_trouble, intent.what);
        }
    }
    if (!device.IoWrite(intent.address, intent.word))
        throw NotConnected(fmt::format("writing 0x{:08x} to {}", intent.word, register_label(intent)));

    auto journal = [&] {
        if (!_journal) return;
        if (!slot.ok()) {
            _journal->keep(entry);
            return;
        }
        if (_journal->append(entry, slot)) return;
        _journal_trouble = trouble_text(*_journal, slot.error());
        if (!_without_journal)
            throw JournalLost(fmt::format("The write reached the board, but {}", _journal_trouble));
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
