#pragma once
// The debugger server this program started, noted in a file below the
// program directory (its process id, the command line it runs, and the
// session of this program that owns it), so that a later Connect, in this
// run or the next, can end it when nobody else did.
// Only a process that still runs the noted command line is ended: the id
// alone may have passed on to another program, and a path alone may be a
// user's own debugging session. A server whose owning session still runs is
// that session's, and stays.
#include <filesystem>
#include <optional>

#include "device/process_info.h"

namespace lumaro {

class ServerRecord {
public:
    // executable: the debugger server this program starts. A noted process
    // is ended only when it is the user's own and runs that very file: a
    // note someone else wrote must not aim our kill at any other process.
    // Without one (a note only written, never acted on) none is ended.
    explicit ServerRecord(std::filesystem::path file, std::filesystem::path executable = {});

    // Notes process pid with the command line it runs now, owned by process
    // owner (this one unless told). A failure to write is ignored: the record
    // only helps a later start.
    void save(ProcessId pid, std::optional<ProcessId> owner = std::nullopt);
    // Forgets the note, when it names pid.
    void forget(ProcessId pid);
    // The owner of the noted server when that server still runs and its
    // owner is another process that still runs: another session of this
    // program is using it. None otherwise, also for a note without an owner
    // (one written before owners were noted).
    std::optional<ProcessId> busy_owner() const;
    // Ends the noted process when it still runs the noted command line and
    // has no busy owner, and then forgets the note. Gives the id of the
    // process it ended.
    std::optional<ProcessId> end_leftover();

    const std::filesystem::path& file() const { return _file; }

private:
    std::filesystem::path _file;
    std::filesystem::path _executable;
};

}  // namespace lumaro
