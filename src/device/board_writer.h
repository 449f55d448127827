#pragma once
// Every register write the program makes goes through here: the journal is
// made ready to take it, then it is sent, read back and compared (only the
// bits it meant to set) unless that is turned off, and journalled.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/write_guard.h"
#include "device/write_journal.h"
#include "model/write_check.h"

namespace lumaro {

struct WriteIntent {
    uint32_t address = 0;
    uint32_t word = 0;
    uint32_t bits = 0;  // the bits the write means to set (written_bits)
    std::string reg;    // the register's name; empty: its address names it
    std::string page;   // where the write came from, for the journal
    std::string what;   // what it sets, for the journal
};

// The write reached the board, but the journal failed to take its entry.
class JournalLost : public AdbFailure {
public:
    explicit JournalLost(std::string text) : AdbFailure(std::move(text)) {}
};

struct WriteOutcome {
    bool read_back = false;  // false when verifying is off
    uint32_t read_word = 0;
    ReadBack check;          // taken when not read back

    bool taken() const { return check.taken; }
};

// The register as a warning names it: its name, or its address.
std::string register_label(const WriteIntent& intent);

// The board as the journal names it: "adb <serial>", "openocd bundled,
// target <target>" or "openocd <configuration>, target <target>". Asks the
// device under its lock: take it at connect time, not during a write.
std::string journal_board_name(const Device& device);

class BoardWriter {
public:
    // journal may be null: nothing is journalled.
    BoardWriter(WriteJournal* journal, bool verify) : _journal(journal), _verify(verify) {}

    void set_chip(std::string chip) { _chip = std::move(chip); }
    // The connected board, as journal_board_name gives it; empty when none.
    void set_board(std::string board) { _board = std::move(board); }
    const std::string& board() const { return _board; }
    bool verify() const { return _verify; }
    WriteJournal* journal() const { return _journal; }

    // Who answers the questions; none: every question is answered no.
    void set_ask(AskBeforeWrite ask) { _ask = std::move(ask); }
    // Asks the question; throws WriteRefused with its text when the answer
    // is no. A yes is noted for the journal entry of the next write: that
    // write was carried past the question.
    void confirm(const WriteQuestion& question) const;
    // Notes a question that was answered yes elsewhere (--force at connect).
    void note_forced(const WriteQuestion& question) const { _forced.push_back(question.text); }
    // A doubt about the connected board itself (another chip's board), asked
    // before its first write; once answered yes it holds until the next
    // connection sets it again. None: no doubt.
    void set_board_question(std::optional<WriteQuestion> question) { _board_question = std::move(question); }
    const std::optional<WriteQuestion>& board_question() const { return _board_question; }

    // Sends the write, journalled as sent before it goes out and completed
    // with its outcome: read back, refused by the board with the cause, or
    // no answer (the board may hold the new value). Throws WriteRefused when
    // a question about the board is answered no, or when the journal cannot
    // be written and writing without it is not agreed to (nothing was sent
    // either way), NotConnected when the device is not connected (nothing
    // was sent) and AdbFailure when the exchange fails; a read-back that
    // fails after the write was sent throws too. A journal that took the
    // entry and then failed to take its outcome throws JournalLost after the
    // write.
    WriteOutcome write(Device& device, const WriteIntent& intent);

    // Whether the user agreed to write without journal: asked once, at the
    // first write the journal could not take, and kept for the rest of the
    // session (the journal is still tried at every write).
    bool without_journal() const { return _without_journal; }
    // Why the last write was not journalled ("the write journal <file>
    // cannot be written (<the system's words>)"); empty when it was.
    const std::string& journal_trouble() const { return _journal_trouble; }

private:
    WriteJournal* _journal;
    bool _verify;
    std::string _chip;
    std::string _board;
    AskBeforeWrite _ask;
    bool _without_journal = false;
    std::string _journal_trouble;
    std::optional<WriteQuestion> _board_question;
    // Questions answered yes since the last write: its entry names them.
    mutable std::vector<std::string> _forced;
};

// Sends the write through writer; without one, sends it unchecked and
// unjournalled. Throws as BoardWriter::write does.
WriteOutcome send_write(BoardWriter* writer, Device& device, const WriteIntent& intent);

}  // namespace lumaro
