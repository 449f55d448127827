#pragma once
// The write journal: every register write that reached a board, appended to
// Log/writes_<date>.txt as a line the board (or the debugger server) can run
// again, after a comment that says when, to which board, on which chip, from
// where, what it set and what was read back. This run's writes can also be
// saved as a script. The script runs as root on the board, so a line that is
// not a comment is built from numbers and fixed words only, and text taken
// from a chip description or a board only ever goes into a comment, its
// control characters and backslashes escaped (escape_controls): it can
// neither end the comment nor continue it onto the next line, as a Tcl
// comment ending in a backslash would.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

// How a write is replayed: the board's `io` (ADB, and the bundled debugger
// server) or a stock OpenOCD's `mww`.
enum class ReplayForm { Adb, OcdBundled, OcdStock };

struct JournalEntry {
    std::string time;  // "2026-12-15 12:34:56"
    std::string chip;
    std::string page;  // "Pin", "IOmux", "GPIO", "lumaro-cli"
    std::string what;  // "UART2_TX_M0 on A12", "gpio1a0 pull=pull_up"
    ReplayForm form = ReplayForm::Adb;
    uint32_t address = 0;
    uint32_t word = 0;
    std::optional<uint32_t> read_back;  // none when not read back
    // "adb HV2200SIM01", "openocd bundled, target HV2200"; empty: not known.
    std::string board;
    // The questions the write was carried past ("Write anyway", --force).
    std::vector<std::string> forced = {};
};

// The line that repeats the write: "io -4 0xf41a0008 0xf001100" or
// "mww 0xf41a0008 0x0f001100".
std::string replay_command(ReplayForm form, uint32_t address, uint32_t word);

// The entry as a script keeps it: the comment line, then the command line.
std::string journal_text(const JournalEntry& entry);

// The entry as the journal file takes it before the write goes out: the
// comment line saying it was sent as write id, a line for each question it
// was forced past, then the command line. Its outcome follows later, in a
// line of its own that names the same id (journal_outcome_text).
std::string journal_sent_text(const JournalEntry& entry, std::string_view id);
// "# write 4711-3: read back 0x00001100".
std::string journal_outcome_text(std::string_view id, std::string_view outcome);

// A script that repeats the entries in order: a shell script for the board's
// shell (ADB) or a Tcl file for the debugger server, by the first entry's
// form (entries of another form are left out, with a comment saying so).
std::string replay_script(const std::vector<JournalEntry>& entries);

// Today's journal file opened for appending, with room made for an entry:
// taken before a write is sent, so that a journal that cannot be written
// stops the write instead of missing it. Closes the file when it goes.
class JournalSlot {
public:
    JournalSlot() = default;
    JournalSlot(JournalSlot&& other) noexcept;
    JournalSlot& operator=(JournalSlot&& other) noexcept;
    JournalSlot(const JournalSlot&) = delete;
    JournalSlot& operator=(const JournalSlot&) = delete;
    ~JournalSlot();

    bool ok() const { return _fd >= 0; }
    // Why the file cannot be written, in the system's words; empty when ok.
    const std::string& error() const { return _error; }

private:
    friend class WriteJournal;
    int _fd = -1;
    std::string _error;
};

class WriteJournal {
public:
    // log_home: the journal goes into its Log folder (the program directory,
    // or the user's state folder of a read-only install: ProgramFolders).
    explicit WriteJournal(std::filesystem::path log_home);

    // Opens today's file and makes room for room more bytes (where the file
    // system can tell: a full disk refuses here, not halfway through an
    // entry). A slot that is not ok says why.
    JournalSlot open_slot(size_t room) const;
    // Appends the entry through the slot in one write (O_APPEND: entries of
    // writers sharing the file never interleave) and keeps it for this run's
    // script. False when it could not be written, the slot then saying why
    // (the entry is kept all the same).
    bool append(const JournalEntry& entry, JournalSlot& slot);
    // Opens a slot and appends through it.
    bool append(const JournalEntry& entry);
    // A write in two steps, so that a write whose answer is late or lost is
    // on record all the same: the entry as sent, through the slot, before
    // the write goes out (false when it could not be written, the slot then
    // saying why), and its outcome once known. id names the write in both
    // ("<process>-<count>"): another writer's entries may come between.
    bool append_sent(const JournalEntry& entry, JournalSlot& slot, std::string& id);
    bool append_outcome(std::string_view id, std::string_view outcome, JournalSlot& slot);
    // Keeps the entry for this run's script only: a write made without
    // journal.
    void keep(const JournalEntry& entry);
    std::vector<JournalEntry> entries() const;
    std::filesystem::path file() const;

private:
    std::filesystem::path _log_home;
    mutable std::mutex _lock;
    std::vector<JournalEntry> _entries;
    unsigned _sent = 0;
};

}  // namespace lumaro
