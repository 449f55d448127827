/*
 * Carries out one register write with its questions, its journal entry and an optional read-back.
 * BoardWriter::write settles a pending board question, records the entry, sends the word, and then
 * completes the entry with what happened. Answers given and the last journal trouble are kept in
 * the writer between writes, so an earlier yes can spare a later write the question.
 */
#include "device/board_writer.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "device/adb_device.h"
#include "device/board_word.h"
#include "device/ocd_device.h"
#include "model/log.h"

namespace lumaro {

namespace {

ReplayForm replay_form(const Device& device) {
    // The cast tells the device kinds apart; whatever is not an OcdDevice gets the Adb form.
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
    // With no one to ask, the answer counts as no.
    if (!_ask || !_ask(question)) throw WriteRefused(question.text);
    if (question.risk != WriteRisk::no_journal) note_forced(question);
}

WriteOutcome BoardWriter::write(Device& device, const WriteIntent& intent) {
    if (_board_question) {
        // A no throws out of confirm, so the question stays pending and the next write asks it
        // again.
        confirm(*_board_question);
        _board_question.reset();  // yes holds for this connection
    }
    // The exchange empties _forced, so its content goes into this entry and not into the next one
    // as well.
    JournalEntry entry{local_time_text(), _chip,       intent.page,  intent.what, replay_form(device),
                       intent.address,    intent.word, std::nullopt, _board,      std::exchange(_forced, {})};
    // The entry goes into the journal before the write goes out: a write
    // whose answer is late or lost is on record all the same. One that the
    // journal cannot take is not made unless the user agrees to write
    // without it.
    JournalSlot slot;
    std::string id;
    bool sent_on_record = false;
    if (_journal) {
        // Room for the entry and its outcome line.
        constexpr size_t kOutcomeRoom = 512;
        // The zeros hold the place of the id, which is not known until append_sent hands it out;
        // they only serve to measure the line.
        slot = _journal->open_slot(journal_sent_text(entry, "0000000000-0000000000").size() + kOutcomeRoom);
        // A slot that failed to open is never appended to, and either failure leads to the
        // question below.
        sent_on_record = slot.ok() && _journal->append_sent(entry, slot, id);
        if (sent_on_record) {
            _journal_trouble.clear();
        } else {
            _journal_trouble = trouble_text(*_journal, slot.error());
            // Asked until the first yes; later writes that meet journal trouble go ahead with only
            // a log line.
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
    // The outcome completes the entry; the script of this run keeps every
    // write that may have reached the board.
    bool outcome_lost = false;
    // Runs once on each way out after sending. The entry is captured by reference, so changes made
    // to it before the call are kept too.
    auto complete = [&](const std::string& outcome, bool may_have_reached) {
        if (!_journal) return;
        if (may_have_reached) _journal->keep(entry);
        // Leaves when there is no sent line to complete, or when the outcome line was written;
        // only a failed outcome line gets past here.
        if (!sent_on_record || _journal->append_outcome(id, outcome, slot)) return;
        _journal_trouble = trouble_text(*_journal, slot.error());
        // A missing outcome matters only if the board may have changed and the user has not agreed
        // to write without a journal.
        outcome_lost = may_have_reached && !_without_journal;
    };
    bool taken = false;
    // WriteRejected must be caught ahead of std::exception, its base: otherwise a refused write
    // would be recorded as one that may have changed the board, and kept for the script.
    try {
        taken = device.IoWrite(intent.address, intent.word);
    } catch (const WriteRejected& e) {
        complete("refused by the board: " + std::string(e.what()), false);
        throw;
    } catch (const std::exception& e) {
        complete("no answer: the board may hold the new value (" + std::string(e.what()) + ")", true);
        // The device's failure is passed on even if the outcome line was lost as well; that loss
        // then shows only in _journal_trouble.
        throw;
    }
    if (!taken) {
        // A false from IoWrite means nothing went out, so the entry is completed but not kept for
        // the script.
        complete("not sent: the device is not connected", false);
        throw NotConnected(fmt::format("writing 0x{:08x} to {}", intent.word, register_label(intent)));
    }

    WriteOutcome outcome;
    // Without verification the outcome goes back with its default values, since no word was read
    // to fill them.
    if (!_verify) {
        complete("sent, not read back", true);
        if (outcome_lost) throw JournalLost(fmt::format("The write reached the board, but {}", _journal_trouble));
        return outcome;
    }
    try {
        outcome.read_word = read_board_word(&device, intent.address);
    } catch (const std::exception& e) {
        // The write itself was answered, so the entry is kept although the caller receives the
        // read's failure.
        complete("sent; the read-back failed (" + std::string(e.what()) + ")", true);
        throw;
    }
    outcome.read_back = true;
    outcome.check = compare_read_back(intent.word, intent.bits, outcome.read_word);
    // Set before complete is called, so that the kept entry includes the word read back.
    entry.read_back = outcome.read_word;
    complete(fmt::format("read back 0x{:08x}", outcome.read_word), true);
    // Thrown in place of returning the outcome: the caller learns that the write was made but its
    // record is incomplete.
    if (outcome_lost) throw JournalLost(fmt::format("The write reached the board, but {}", _journal_trouble));
    return outcome;
}

WriteOutcome send_write(BoardWriter* writer, Device& device, const WriteIntent& intent) {
    // One writer, built on the first call, serves all callers that pass none; it does not read
    // back.
    static BoardWriter unchecked(nullptr, false);
    return (writer ? *writer : unchecked).write(device, intent);
}

}  // namespace lumaro
