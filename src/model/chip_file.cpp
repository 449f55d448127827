#include "model/chip_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <nettle/arcfour.h>

#include "model/big_buffer.h"
#include "model/host_file.h"


namespace lumaro {

std::string rc4_crypt(std::string_view key, std::string_view data) {
    // The cipher takes keys of 1 to 256 bytes; nettle aborts on others, and an
    // empty key would let plain text through as if it were enciphered.
    if (key.size() < ARCFOUR_MIN_KEY_SIZE || key.size() > ARCFOUR_MAX_KEY_SIZE)
        throw std::invalid_argument("the data key must be 1 to 256 bytes long");
    std::string out(data.size(), '\0');
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    arcfour_crypt(&ctx, data.size(), reinterpret_cast<uint8_t*>(out.data()),
                  reinterpret_cast<const uint8_t*>(data.data()));
    return out;
}

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) { ++i; continue; }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::optional<ChipDoc> decode_chip_file(std::string_view bytes, std::string_view key, ChipParser* parser) {
    if (key.size() < ARCFOUR_MIN_KEY_SIZE || key.size() > ARCFOUR_MAX_KEY_SIZE) return std::nullopt;
    // Deciphered straight into a buffer the parser can read past the end of,
    // so the text is not copied again. The parser checks UTF-8 as strictly as
    // is_valid_utf8 does.
    BigBuffer text(bytes.size() + ChipDoc::kPadding);
    std::memset(text.data() + bytes.size(), 0, ChipDoc::kPadding);
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    arcfour_crypt(&ctx, bytes.size(), reinterpret_cast<uint8_t*>(text.data()),
                  reinterpret_cast<const uint8_t*>(bytes.data()));
    std::string_view view(text.data(), bytes.size());
    // Chip files must not start with a byte-order mark.
    if (view.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    std::optional<ChipDoc> doc;
    if (parser) {
        doc = parser->parse(view, true);
    } else {
        ChipParser own;
        doc = own.parse(view, true);
    }
    if (!doc || !(*doc)->is_object()) return std::nullopt;
    auto chip = (*doc)->find("chip");
    if (chip == (*doc)->end() || !chip->is_string()) return std::nullopt;
    return doc;
}

bool ChipMap::insert(std::string name, ChipDoc description) {
    if (_index.count(name)) return false;
    _index.emplace(name, _entries.size());
    _entries.emplace_back(std::move(name), std::move(description));
    return true;
}

const ChipValue* ChipMap::find(const std::string& name) const {
    auto it = _index.find(name);
    return it == _index.end() ? nullptr : &_entries[it->second].second.root();
}

std::vector<std::string> ChipMap::names() const {
    std::vector<std::string> out;
    out.reserve(_entries.size());
    for (const auto& e : _entries) out.push_back(e.first);
    return out;
}

std::string file_too_large(std::size_t limit) {
    const bool mib = limit >= (std::size_t{1} << 20);
    return fmt::format("larger than {} {}, the most this program reads of such a file", mib ? limit >> 20 : limit >> 10,
                       mib ? "MiB" : "KiB");
}

namespace {

// Reads the open file fd to its end and closes it; -1 stands for a file
// that could not be opened, with errno telling why.
std::optional<std::string> read_whole(int fd, std::string* why, std::size_t limit) {
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    if (const std::uint64_t size = host_file::size_of(fd); size > limit) {
        host_file::close_file(fd);
        if (why) *why = file_too_large(limit);
        return std::nullopt;
    } else if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
    }
    // One read for a regular file of the size fstat gave; a file that has
    // grown since, or one without a size, is read on until its end.
    size_t have = 0;
    bool ok = true;
    char more[4096];
    for (;;) {
        bool spare = have == bytes.size();
        const std::int64_t n = spare ? host_file::read_some(fd, more, sizeof more)
                                     : host_file::read_some(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (why) *why = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (spare) bytes.append(more, static_cast<size_t>(n));
        have += static_cast<size_t>(n);
        // A file without a size (a pipe, a device) or one still growing.
        if (have > limit) {
            if (why) *why = file_too_large(limit);
            ok = false;
            break;
        }
    }
    host_file::close_file(fd);
    if (!ok) return std::nullopt;
    bytes.resize(have);
    return bytes;
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::string* why, std::size_t limit) {
    return read_whole(host_file::open_for_reading(path), why, limit);
}

std::optional<std::string> read_own_file_bytes(const std::filesystem::path& path, std::string* why,
                                               std::size_t limit) {
    return read_whole(host_file::open_own_for_reading(path), why, limit);
}

ChipMap load_chip_descriptions(const std::filesystem::path& data_dir, std::string_view key) {
    ChipMap map;
    ChipParser parser;
    std::error_code ec;
    std::filesystem::directory_iterator it(data_dir, ec), end;
    if (ec) return map;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (path.extension() != ".jst") continue;
        auto bytes = read_file_bytes(path);
        if (!bytes) continue;
        auto doc = decode_chip_file(*bytes, key, &parser);
        if (!doc) continue;
        std::string name = (*doc)->at("chip").get<std::string>();
        map.insert(std::move(name), std::move(*doc));
    }
    return map;
}

}  // namespace lumaro
