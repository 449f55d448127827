#include "device/write_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "device/ocd_commands.h"
#include "model/io_command_line.h"
#include "model/log.h"

namespace lumaro {

std::string replay_command(ReplayForm form, uint32_t address, uint32_t word) {
    switch (form) {
    case ReplayForm::OcdStock: return ocd_write_commands(OcdDialect::Stock, address, word, 4).front();
    case ReplayForm::OcdBundled: return ocd_write_commands(OcdDialect::Bundled, address, word, 4).front();
    case ReplayForm::Adb: break;
    }
    return io_write_command(address, word);
}

std::string journal_text(const JournalEntry& e) {
    std::string read_back = e.read_back ? fmt::format("read back 0x{:08x}", *e.read_back) : "not read back";
    return fmt::format("# {}  {}  {}: {}  ({})\n{}\n", e.time, e.chip.empty() ? "-" : e.chip, e.page, e.what, read_back,
                       replay_command(e.form, e.address, e.word));
}

std::string replay_script(const std::vector<JournalEntry>& entries) {
    const ReplayForm form = entries.empty() ? ReplayForm::Adb : entries.front().form;
    std::string text = form == ReplayForm::Adb
                           ? "#!/system/bin/sh\n# Register writes from Lumaro, in the order they were made.\n"
                             "# Run it on the board as root: adb shell sh < this file\n"
                           : "# Register writes from Lumaro, in the order they were made.\n"
                             "# Tcl for the debugger server: source this file at its prompt.\n";
    for (const JournalEntry& e : entries) {
        if (e.form != form) {
            text += fmt::format("# left out, made through another connection: {}: {}\n", e.page, e.what);
            continue;
        }
        text += journal_text(e);
    }
    return text;
}

WriteJournal::WriteJournal(std::filesystem::path program_dir) : _program_dir(std::move(program_dir)) {}

std::filesystem::path WriteJournal::file() const { return dated_log_file(_program_dir, "writes"); }

bool WriteJournal::append(const JournalEntry& entry) {
    const std::string text = journal_text(entry);
    std::lock_guard<std::mutex> hold(_lock);
    _entries.push_back(entry);
    // One write of the whole entry with O_APPEND: a journal shared with
    // lumaro-cli never interleaves two entries.
    int fd = ::open(file().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        LOG_DEBUG("write journal {}: {}", file().string(), std::strerror(errno));
        return false;
    }
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

std::vector<JournalEntry> WriteJournal::entries() const {
    std::lock_guard<std::mutex> hold(_lock);
    return _entries;
}

}  // namespace lumaro
