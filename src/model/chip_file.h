#pragma once
// Chip description files: RC4-enciphered UTF-8 JSON objects with a "chip"
// member, all sharing one key of the installation.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/atomic_file.h"
#include "model/chip_doc.h"

namespace lumaro {

// RC4 over the whole input with a fresh cipher state; enciphers and deciphers.
// Throws std::invalid_argument unless the key has 1 to 256 bytes.
std::string rc4_crypt(std::string_view key, std::string_view data);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Deciphers and parses one file's bytes. Nothing when the text is not valid
// UTF-8 (a byte-order mark counts as invalid JSON), not JSON, not an object, or
// has no "chip" string, and always when the key is unusable. A parser kept
// across the files of a folder saves setting up its working memory each time.
std::optional<ChipDoc> decode_chip_file(std::string_view bytes, std::string_view key, ChipParser* parser = nullptr);

// Chip name to chip description, in load order; lookups by name are hashed.
class ChipMap {
public:
    // False (and nothing stored) when the name is already present.
    bool insert(std::string name, ChipDoc description);
    const ChipValue* find(const std::string& name) const;
    bool contains(const std::string& name) const { return find(name) != nullptr; }
    size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    const std::vector<std::pair<std::string, ChipDoc>>& entries() const { return _entries; }
    std::vector<std::string> names() const;

private:
    std::vector<std::pair<std::string, ChipDoc>> _entries;
    std::unordered_map<std::string, size_t> _index;
};

// Every "*.jst" of the folder in directory-listing order; the first file of a
// chip name wins; any file that fails to decode is skipped silently.
ChipMap load_chip_descriptions(const std::filesystem::path& data_dir, std::string_view key);

// The most read_file_bytes reads unless told: far above any chip
// description (the 6,400-pin synthetic chip is a few MB), settings file or
// workbook template, far below what would hurt.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// The raw bytes of a file, read in one call; nothing when it cannot be read,
// with the system's reason in *why when given. A file larger than limit is
// not read: *why then names the bound.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::string* why = nullptr,
                                           std::size_t limit = kMaxFileBytes);

// As read_file_bytes, for a file of our own in a folder of ours (the
// debugger server's note): not through a link, and only the user's own
// regular file (see host_file::open_own_for_reading).
std::optional<std::string> read_own_file_bytes(const std::filesystem::path& path, std::string* why,
                                               std::size_t limit);

// Why read_file_bytes refused a file past limit.
std::string file_too_large(std::size_t limit);

}  // namespace lumaro
