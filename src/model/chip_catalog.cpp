/*
 * Maps chip names to the files that carry them and turns a file into a document only on request.
 * The constructors hand their folders to list(), which takes a large file's name from its
 * deciphered first bytes and falls back to a full decode when those do not settle it. load() walks
 * the files of one name in listing order and compares size and time stamps to decide whether a
 * kept document still holds. The kept documents and the parse counter are mutable, so the const
 * lookups still write to the catalog.
 */
#include "model/chip_catalog.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>

#include "model/chip_file.h"
#include "model/host_file.h"
#include "model/log.h"

namespace lumaro {

namespace {

// Enough for the opening brace, the "chip" member and a long name.
constexpr std::size_t kPrefixBytes = 4096;

struct Stamp {
    std::uintmax_t size = 0;
    int64_t mtime_ns = 0;
};

std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
#ifdef _WIN32
    // The C runtime's stat keeps whole seconds only; the file time counts 100 ns.
    WIN32_FILE_ATTRIBUTE_DATA st{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &st)) return std::nullopt;
    const auto written = (static_cast<int64_t>(st.ftLastWriteTime.dwHighDateTime) << 32) |
                         static_cast<int64_t>(st.ftLastWriteTime.dwLowDateTime);
    return Stamp{(static_cast<std::uintmax_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow, written * 100};
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Stamp{static_cast<std::uintmax_t>(st.st_size),
                 static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
#endif
}

// One read may return fewer bytes than asked, so the loop goes on until the buffer is full, the
// file ends or a read fails. Whatever came before the end or the failure is returned; null means
// only that the file did not open.
std::optional<std::string> read_prefix(const std::filesystem::path& path, std::size_t bytes) {
    int fd = host_file::open_for_reading(path);
    if (fd < 0) return std::nullopt;
    std::string out(bytes, '\0');
    std::size_t have = 0;
    while (have < bytes) {
        const std::int64_t n = host_file::read_some(fd, out.data() + have, bytes - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    host_file::close_file(fd);
    out.resize(have);
    return out;
}

bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::string> chip_name_from_prefix(std::string_view text) {
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < text.size() && json_blank(text[i])) ++i;
    };
    // substr() cuts at the end of the text, so a token that runs past it compares unequal. i moves
    // only on a match and thus stays within the text.
    auto take = [&](std::string_view token) {
        if (text.substr(i, token.size()) != token) return false;
        i += token.size();
        return true;
    };
    skip_blanks();
    if (!take("{")) return std::nullopt;
    skip_blanks();
    if (!take("\"chip\"")) return std::nullopt;
    skip_blanks();
    if (!take(":")) return std::nullopt;
    skip_blanks();
    if (!take("\"")) return std::nullopt;
    // For {"chip":"ab" the name starts at index 9, the loop stops at the quote at 11, and two
    // characters are taken.
    const std::size_t start = i;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') break;
        if (c == '\\' || c < 0x20) return std::nullopt;  // escapes and control bytes: the parser decides
    }
    if (i >= text.size()) return std::nullopt;  // the name runs past the prefix
    std::string name(text.substr(start, i - start));
    if (!is_valid_utf8(name)) return std::nullopt;
    return name;
}

ChipCatalog::ChipCatalog(const std::filesystem::path& data_dir, std::string key) : _key(std::move(key)) {
    list(data_dir);
}

ChipCatalog::ChipCatalog(const std::vector<std::filesystem::path>& data_dirs, std::string key)
    : _key(std::move(key)) {
    for (const auto& dir : data_dirs) list(dir);
}

void ChipCatalog::list(const std::filesystem::path& data_dir) {
    ChipParser parser;
    std::error_code ec;
    std::filesystem::directory_iterator it(data_dir, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (path.extension() != ".jst") continue;
        auto stamp = stamp_of(path);
        if (!stamp) continue;
        std::optional<std::string> name;
        if (stamp->size > kParsedWhileListing) {
            auto prefix = read_prefix(path, kPrefixBytes);
            if (!prefix) continue;
            try {
                // RC4 combines each byte with a key stream byte by byte, so the start of a file
                // can be deciphered without the rest.
                name = chip_name_from_prefix(rc4_crypt(_key, *prefix));
            } catch (const std::invalid_argument&) {
                continue;  // an unusable key reads no file
            }
        }
        if (!name) {
            // Read whole, as every file once was; the description itself is
            // not kept, so that listing costs no memory.
            auto bytes = read_file_bytes(path);
            if (!bytes) continue;
            ++_parsed;
            auto doc = decode_chip_file(*bytes, _key, &parser);
            if (!doc) continue;
            name = (*doc)->at("chip").get<std::string>();
        }
        // try_emplace() leaves a known name's files in place, so a second file joins them as a
        // fallback and the name is listed once.
        auto [files, added] = _files.try_emplace(*name);
        if (added) _names.push_back(*name);
        files->second.push_back(File{path, 0, 0, nullptr});
    }
}

std::shared_ptr<const ChipDoc> ChipCatalog::load(const std::string& name) const {
    auto it = _files.find(name);
    if (it == _files.end()) return nullptr;
    for (const File& file : it->second) {
        // The stamp is taken before the bytes are read. If the file changes in between, the older
        // stamp is kept and the next call reads it again.
        auto stamp = stamp_of(file.path);
        if (!stamp) {
            file.doc.reset();
            continue;
        }
        if (file.doc && file.size == stamp->size && file.mtime_ns == stamp->mtime_ns) return file.doc;
        file.doc.reset();
        auto bytes = read_file_bytes(file.path);
        if (!bytes) continue;
        ++_parsed;
        auto doc = decode_chip_file(*bytes, _key);
        // A file changed since the listing may now describe another chip.
        if (!doc || (*doc)->at("chip").get<std::string>() != name) {
            LOG_DEBUG("{} does not read as a description of {}", file.path.string(), name);
            continue;
        }
        file.doc = std::make_shared<const ChipDoc>(std::move(*doc));
        file.size = stamp->size;
        file.mtime_ns = stamp->mtime_ns;
        return file.doc;
    }
    return nullptr;
}

// The local doc is released on return; the pointer stays good only because the File entry still
// holds the document.
const ChipValue* ChipCatalog::find(const std::string& name) const {
    auto doc = load(name);
    return doc ? &doc->root() : nullptr;
}

}  // namespace lumaro
