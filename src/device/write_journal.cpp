/*
 * Turns register writes into journal text and replay scripts, and appends them to the day's file
 * through a JournalSlot, which owns the open descriptor. A write is recorded either by append, or
 * by append_sent before it goes out and append_outcome afterwards with the same id. _lock guards
 * the list of entries and the count of sent writes. append_sent does not touch the list, so an
 * entry recorded that way reaches entries() only through keep or append.
 */
#include "device/write_journal.h"

#include <utility>

#include <fmt/format.h>

#include "device/journal_file.h"
#include "device/ocd_commands.h"
#include "device/process_info.h"
#include "model/ascii.h"
#include "model/io_command_line.h"
#include "model/log.h"

namespace lumaro {

// front() needs ocd_write_commands to give at least one command. Adb leaves the switch for the
// return at the end, so every value of form gets a line.
std::string replay_command(ReplayForm form, uint32_t address, uint32_t word) {
    switch (form) {
    case ReplayForm::OcdStock: return ocd_write_commands(OcdDialect::Stock, address, word, 4).front();
    case ReplayForm::OcdBundled: return ocd_write_commands(OcdDialect::Bundled, address, word, 4).front();
    case ReplayForm::Adb: break;
    }
    return io_write_command(address, word);
}

namespace {

// An empty field becomes "-", so that a missing board or chip still shows in its place on the
// comment line.
std::string or_dash(const std::string& text) { return text.empty() ? "-" : escape_controls(text); }

}  // namespace

std::string journal_text(const JournalEntry& e) {
    std::string read_back = e.read_back ? fmt::format("read back 0x{:08x}", *e.read_back) : "not read back";
    // Only the command line is not a comment, and it is made of numbers.
    return fmt::format("# {}  {}  {}  {}: {}  ({})\n{}\n", escape_controls(e.time), or_dash(e.board), or_dash(e.chip),
                       escape_controls(e.page), escape_controls(e.what), read_back, replay_command(e.form, e.address, e.word));
}

std::string journal_sent_text(const JournalEntry& e, std::string_view id) {
    std::string text = fmt::format("# {}  {}  {}  {}: {}  (sent as write {})\n", escape_controls(e.time), or_dash(e.board),
                                   or_dash(e.chip), escape_controls(e.page), escape_controls(e.what), id);
    // Escaping keeps each question within its own comment line: a line feed in it becomes a
    // backslash and an "n".
    for (const std::string& question : e.forced) text += "# forced past: " + escape_controls(question) + "\n";
    return text + replay_command(e.form, e.address, e.word) + "\n";
}

// id goes in unescaped, so it should be the one append_sent built from the process id and the
// count.
std::string journal_outcome_text(std::string_view id, std::string_view outcome) {
    return fmt::format("# write {}: {}\n", id, escape_controls(outcome));
}

std::string replay_script(const std::vector<JournalEntry>& entries) {
    // The first entry decides the form for the whole script; with no entries the result is the
    // shell header alone.
    const ReplayForm form = entries.empty() ? ReplayForm::Adb : entries.front().form;
    std::string text = form == ReplayForm::Adb
                           ? "#!/system/bin/sh\n# Register writes from Lumaro, in the order they were made.\n"
                             "# Run it on the board as root: adb shell sh < this file\n"
                           : "# Register writes from Lumaro, in the order they were made.\n"
                             "# Tcl for the debugger server: source this file at its prompt.\n";
    for (const JournalEntry& e : entries) {
        if (e.form != form) {
            text += fmt::format("# left out, made through another connection: {}: {}\n", escape_controls(e.page),
                               escape_controls(e.what));
            continue;
        }
        text += journal_text(e);
    }
    return text;
}

WriteJournal::WriteJournal(std::filesystem::path log_home) : _log_home(std::move(log_home)) {}

std::filesystem::path WriteJournal::file() const { return dated_log_file(_log_home, "writes"); }

// The source is left with -1, so its destructor does not close the descriptor this slot now owns.
JournalSlot::JournalSlot(JournalSlot&& other) noexcept
    : _fd(std::exchange(other._fd, -1)), _error(std::move(other._error)) {}

JournalSlot& JournalSlot::operator=(JournalSlot&& other) noexcept {
    // Without this test, assigning a slot to itself would close its descriptor and then keep the
    // closed number.
    if (this != &other) {
        if (_fd >= 0) journal_file::close(_fd);
        _fd = std::exchange(other._fd, -1);
        _error = std::move(other._error);
    }
    return *this;
}

JournalSlot::~JournalSlot() {
    if (_fd >= 0) journal_file::close(_fd);
}

JournalSlot WriteJournal::open_slot(size_t room) const {
    JournalSlot slot;
    slot._fd = journal_file::open_append(file(), room, slot._error);
    return slot;
}

bool WriteJournal::append(const JournalEntry& entry, JournalSlot& slot) {
    const std::string text = journal_text(entry);
    // Held over both the list and the file, so threads calling append on this journal get the same
    // order in both. The entry is kept before the slot is looked at, since a failed file must not
    // leave a gap in the script.
    std::lock_guard<std::mutex> hold(_lock);
    _entries.push_back(entry);
    if (!slot.ok()) return false;
    if (journal_file::append(slot._fd, text, slot._error)) return true;
    LOG_DEBUG("write journal {}: {}", file().string(), slot._error);
    return false;
}

bool WriteJournal::append(const JournalEntry& entry) {
    // The room asked for is the exact length of what append writes, as both come from
    // journal_text.
    JournalSlot slot = open_slot(journal_text(entry).size());
    return append(entry, slot);
}

bool WriteJournal::append_sent(const JournalEntry& entry, JournalSlot& slot, std::string& id) {
    {
        std::lock_guard<std::mutex> hold(_lock);
        // Set before the slot is checked, so the caller has an id even when false is returned. The
        // count is raised first: the third write of process 4711 is "4711-3".
        id = fmt::format("{}-{}", own_process_id(), ++_sent);
    }
    if (!slot.ok()) return false;
    if (journal_file::append(slot._fd, journal_sent_text(entry, id), slot._error)) return true;
    LOG_DEBUG("write journal {}: {}", file().string(), slot._error);
    return false;
}

// Takes no lock because it uses neither _entries nor _sent; the slot itself is not guarded against
// use by two threads.
bool WriteJournal::append_outcome(std::string_view id, std::string_view outcome, JournalSlot& slot) {
    if (!slot.ok()) return false;
    if (journal_file::append(slot._fd, journal_outcome_text(id, outcome), slot._error)) return true;
    LOG_DEBUG("write journal {}: {}", file().string(), slot._error);
    return false;
}

void WriteJournal::keep(const JournalEntry& entry) {
    std::lock_guard<std::mutex> hold(_lock);
    _entries.push_back(entry);
}

std::vector<JournalEntry> WriteJournal::entries() const {
    // The copy is made under the lock, so the caller can walk it while other threads append.
    std::lock_guard<std::mutex> hold(_lock);
    return _entries;
}

}  // namespace lumaro
