#pragma once
// The write journal: every register write that reached a board, appended to
// Log/writes_<date>.txt as a line the board (or the debugger server) can run
// again, after a comment that says when, on which chip, from where, what it
// set and what was read back. This run's writes can also be saved as a script.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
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
};

// The line that repeats the write: "io -4 0xf41a0008 0xf001100" or
// "mww 0xf41a0008 0x0f001100".
std::string replay_command(ReplayForm form, uint32_t address, uint32_t word);

// The entry as the journal keeps it: the comment line, then the command line.
std::string journal_text(const JournalEntry& entry);

// A script that repeats the entries in order: a shell script for the board's
// shell (ADB) or a Tcl file for the debugger server, by the first entry's
// form (entries of another form are left out, with a comment saying so).
std::string replay_script(const std::vector<JournalEntry>& entries);

class WriteJournal {
public:
    // program_dir: the journal goes into its Log folder.
    explicit WriteJournal(std::filesystem::path program_dir);

    // Appends the entry to today's journal file in one write and keeps it for
    // this run's script. False when the file could not be written (the entry
    // is kept all the same).
    bool append(const JournalEntry& entry);
    std::vector<JournalEntry> entries() const;
    std::filesystem::path file() const;

private:
    std::filesystem::path _program_dir;
    mutable std::mutex _lock;
    std::vector<JournalEntry> _entries;
};

}  // namespace lumaro
