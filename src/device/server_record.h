#pragma once
// The debugger server this program started, noted in a file below the
// program directory (its process id and the command line it runs), so that a
// later Connect, in this run or the next, can end it when nobody else did.
// Only a process that still runs the noted command line is ended: the id
// alone may have passed on to another program, and a path alone may be a
// user's own debugging session.
#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace lumaro {

class ServerRecord {
public:
    explicit ServerRecord(std::filesystem::path file);

    // Notes process pid with the command line it runs now. A failure to
    // write is ignored: the record only helps a later start.
    void save(pid_t pid);
    // Forgets the note, when it names pid.
    void forget(pid_t pid);
    // Ends the noted process when it still runs the noted command line, and
    // forgets the note in any case. Gives the id of the process it ended.
    std::optional<pid_t> end_leftover();

    const std::filesystem::path& file() const { return _file; }

private:
    std::filesystem::path _file;
};

}  // namespace lumaro
