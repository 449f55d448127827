#pragma once
// The one way the program replaces a file it writes (chip files, settings,
// snapshots, replay scripts, workbooks): whole or not at all.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumaro {

// What write_file_atomically does to the permission bits of the file.
enum class FileBits {
    keep,         // an existing file's bits; a new file's, what any new file gets
    add_execute,  // those, and execute for the owner and the group (a script)
};

// Writes a file whole or not at all. The bytes go into a temporary file
// created anew beside the file (never one that already exists, never
// through a link), are synced, and the temporary is renamed over the file;
// then the folder is synced so that the rename itself survives a power cut.
// The folder is found by the system's own path lookup, so links above the
// file are followed only where the system allows it. A file name that is a
// symbolic link is refused, whoever made it: a link another user planted in
// a shared folder must never decide which of our files is replaced. (Were
// the name swapped for a link while we write, the rename replaces the link
// itself, never its target.) An existing file keeps its permission bits; a
// new one gets those any new file gets (0666 less the umask). Temporaries
// that an earlier write of the same file left when cut short are removed
// first. False on any failure, with the reason in *why when given; the file
// is then unchanged and no temporary is left behind.
bool write_file_atomically(const std::filesystem::path& path, std::string_view content, std::string* why = nullptr,
                           FileBits bits = FileBits::keep);

// The name prefix of the temporary files write_file_atomically makes for
// the file name: "<name>.tmp-"; the writing process's id and a number follow.
std::string temporary_prefix(const std::filesystem::path& file);

// Removes the temporary files of writes that were cut short: the files of
// folder named prefix + the writing process's id + anything ending in suffix,
// whose process no longer runs. Files of a running writer stay.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view prefix,
                              std::string_view suffix = {});

}  // namespace lumaro
