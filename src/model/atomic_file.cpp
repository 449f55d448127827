#include "model/atomic_file.h"

#include <atomic>
#include <charconv>
#include <system_error>

#include "model/atomic_file_host.h"

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// The file a path finally names: symbolic links followed, however many
// (up to the system's own limit), also when the last one leads nowhere yet.
bool resolve_links(fs::path& path, std::string& why) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return true;
        fs::path to = fs::read_symlink(path, ec);
        if (ec) {
            why = "cannot read the link " + path.string() + ": " + ec.message();
            return false;
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    why = path.string() + ": too many levels of symbolic links";
    return false;
}

}  // namespace

std::string temporary_prefix(const fs::path& file) { return file.filename().string() + ".tmp-"; }

bool write_file_atomically(const fs::path& path, std::string_view content, std::string* why) {
    std::string reason;
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    fs::path target = path;
    if (!resolve_links(target, reason)) return fail(reason);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();

    // The process id tells a temporary of a write cut short (its process is
    // gone) from one being written now; the counter, the writes of one process.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path tmp = folder / (temporary_prefix(target) + std::to_string(atomic_host::own_id()) + "-" +
                                       std::to_string(counter++));
        bool created = false;
        if (atomic_host::write_and_replace(target, tmp, content, created, reason)) return true;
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
        auto [after, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
        if (error != std::errc() || after == rest.data() || id == 0) continue;
        if (!atomic_host::process_gone(id)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace lumaro
