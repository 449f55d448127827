/*
 * Replaces a file by way of a temporary beside it, trying fresh names until the host's
 * write_and_replace succeeds or gives a reason for failing. Leftovers of earlier writes to the
 * same file are cleared before the first try. The temporary's name ties the two halves together:
 * the writer builds it from prefix, process id and counter, and the cleanup reads the id back out
 * of it.
 */
#include "model/atomic_file.h"

#include <atomic>
#include <charconv>
#include <system_error>

#include "model/atomic_file_host.h"

namespace lumaro {

namespace fs = std::filesystem;

std::string atomic_host::link_refused(const fs::path& target) {
    return target.string() + " is a symbolic link, and links are not written through: save to the file it leads to";
}

std::string temporary_prefix(const fs::path& file) { return file.filename().string() + ".tmp-"; }

bool write_file_atomically(const fs::path& path, std::string_view content, std::string* why, FileBits bits) {
    std::string reason;
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return fail(path.string() + ": not a file name");
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    remove_stale_temporaries(folder, temporary_prefix(path));

    // The process id tells a temporary of a write cut short (its process is
    // gone) from one being written now; the counter, the writes of one process.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path tmp = temporary_prefix(path) + std::to_string(atomic_host::own_id()) + "-" +
                             std::to_string(counter++);
        bool created = false;
        if (atomic_host::write_and_replace(folder, name, tmp, content, bits, created, reason)) return true;
        // No file created and no reason given means the temporary's name was taken, the one case
        // worth another try; the next round draws a new counter value.
        if (created || !reason.empty()) return fail(reason);
    }
    return fail("cannot create a temporary file in " + folder.string());
}

void remove_stale_temporaries(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        std::string_view rest = name;
        if (!rest.starts_with(prefix) || !rest.ends_with(suffix)) continue;
        rest.remove_prefix(prefix.size());
        unsigned long id = 0;
        // Digits are read up to the first other character: for a.txt.tmp-412-7 the rest is 412-7
        // and id becomes 412. A name with no number there, or with 0, is left alone.
        auto [after, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
        if (error != std::errc() || after == rest.data() || id == 0) continue;
        if (!atomic_host::process_gone(id)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace lumaro
