#pragma once
// The chips of a data folder by name. Listing them reads only the start of
// each large file; a description is deciphered and parsed when its chip is
// asked for, so a big chip nobody opens costs neither time nor memory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

// The "chip" name of a chip file read from its first bytes alone, when the
// deciphered text begins with the "chip" member (as every packed description
// does); nothing when it does not, or the name holds an escape.
std::optional<std::string> chip_name_from_prefix(std::string_view prefix);

class ChipCatalog {
public:
    // Files up to this size are parsed whole while listing: as cheap as a
    // look at their start, and a broken one stays out of the list.
    static constexpr std::uintmax_t kParsedWhileListing = 64 * 1024;

    ChipCatalog() = default;
    // Every "*.jst" of the folder in directory-listing order; the first file of
    // a chip name wins. A small file that fails to decode is left out, as is a
    // large one whose start does not read; a large file that names its chip
    // at its start is listed and parsed only when that chip is asked for.
    ChipCatalog(const std::filesystem::path& data_dir, std::string key);
    // The same over several folders, one after the other: a chip's files in
    // an earlier folder come before those in a later one.
    ChipCatalog(const std::vector<std::filesystem::path>& data_dirs, std::string key);

    bool empty() const { return _names.empty(); }
    std::size_t size() const { return _names.size(); }
    // In the order the files were listed.
    const std::vector<std::string>& names() const { return _names; }
    bool contains(const std::string& name) const { return _files.contains(name); }

    // The chip's description from the first of its files that reads as a
    // description of that chip (so a broken file gives way to a later one of
    // the same name, as when every file was read at start). Kept until its
    // file's size or modification time changes, then read again. Null when no
    // file of the name can be read, or the name is not listed.
    std::shared_ptr<const ChipDoc> load(const std::string& name) const;
    // The same as a value; valid until the file is read again.
    const ChipValue* find(const std::string& name) const;

    // The files read whole (listing included) since the catalog was made:
    // what the tests look at to see that a file was left alone.
    std::size_t files_parsed() const { return _parsed; }

private:
    void list(const std::filesystem::path& data_dir);

    struct File {
        std::filesystem::path path;
        // The stamp of the file the cached description was read from.
        mutable std::uintmax_t size = 0;
        mutable int64_t mtime_ns = 0;
        mutable std::shared_ptr<const ChipDoc> doc;
    };

    std::string _key;
    std::vector<std::string> _names;
    std::unordered_map<std::string, std::vector<File>> _files;
    mutable std::size_t _parsed = 0;
};

}  // namespace lumaro
