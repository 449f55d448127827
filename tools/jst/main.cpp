// lumaro-jst: packs, unpacks and checks chip description files for the people
// who write them.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "model/chip_check.h"
#include "model/chip_file.h"
#include "model/json.h"
#include "model/json_reader.h"
#include "model/paths.h"
#include "model/settings.h"

namespace fs = std::filesystem;
using lumaro::ChipDoc;
using lumaro::Json;

namespace {

// These values are the exit statuses promised in kUsage, so scripts may depend on them. kProblems
// comes only from a check that could read its file and found something to report.
constexpr int kOk = 0;
constexpr int kProblems = 1;
constexpr int kFailure = 2;

constexpr const char* kUsage = R"(Usage:
  lumaro-jst pack IN.json OUT.jst [--key K | --config FILE]
  lumaro-jst unpack IN.jst OUT.json [--key K | --config FILE]
  lumaro-jst check FILE [--key K | --config FILE]
  lumaro-jst --help

Chip description files (data/*.jst) are RC4-enciphered UTF-8 JSON objects
with a "chip" member; every file of an installation shares one key, the
"DATA_KEY" setting of its config.json.

  pack    checks that IN.json is UTF-8 JSON that the program can load (an
          object with a "chip" string, no byte-order mark) and writes it,
          enciphered byte for byte, to OUT.jst.
  unpack  deciphers IN.jst and writes the JSON text to OUT.json.
  check   validates a chip description (FILE ending in .jst is deciphered
          first, anything else is read as plain JSON) against everything that
          opening the chip and the program's commands need, and that no
          member name or string holds a control character (a line break in
          a name would reach the write journal). Prints one line per
          problem, "<JSON path>: <problem>", on standard output.

Options:
  --key K        the RC4 key.
  --config FILE  take the key from the "DATA_KEY" setting of FILE.
  Without either, the key is the "DATA_KEY" of config.json in the current
  folder, else of config.json beside this executable.

Output files are written whole (a temporary file, then a rename) or not at all.

Exit status: 0 done (check: no problems); 1 check found problems; 2 bad
arguments, unreadable or unwritable file, invalid JSON or UTF-8, or a .jst
file that does not decipher (wrong key or damaged file).
)";

// The command line after parsing. An empty command means none was given, while key and config are
// optional so that an option left out differs from one given with empty text.
struct Args {
    std::string command;
    std::vector<std::string> files;
    std::optional<std::string> key;
    std::optional<std::string> config;
    bool help = false;
};

// Returns the exit status as well as printing, so callers can end with it directly; errors in
// finding the key go through here too.
int usage_error(const std::string& what) {
    fmt::print(stderr, "lumaro-jst: {}\nRun 'lumaro-jst --help' for usage.\n", what);
    return kFailure;
}

// Options may stand before, between or after the plain arguments, and a repeated option keeps its
// last value. The first plain argument becomes the command and the rest become files; each command
// checks the number of files itself. On failure the result is empty and error says why.
std::optional<Args> parse_args(const std::vector<std::string>& argv, std::string& error) {
    Args a;
    const std::size_t argc = argv.size();
    for (std::size_t i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Handles both spellings: "--key=K" yields the text after the equals sign, which may be
        // empty, while "--key K" takes the next argument, even one that starts with a dash, and
        // moves the loop index past it so that it isn't parsed again.
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
                return std::string(arg.substr(name.size() + 1));
            if (i + 1 >= argc) {
                error = fmt::format("{} needs a value", name);
                return std::nullopt;
            }
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            // Parsing goes on after this, so a bad option later in the line still ends in an error
            // instead of the help text.
            a.help = true;
        } else if (arg == "--key" || arg.rfind("--key=", 0) == 0) {
            a.key = value("--key");
            if (!a.key) return std::nullopt;
        } else if (arg == "--config" || arg.rfind("--config=", 0) == 0) {
            a.config = value("--config");
            if (!a.config) return std::nullopt;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = fmt::format("unknown option '{}'", arg);
            return std::nullopt;
        } else if (a.command.empty()) {
            // A lone "-" also gets here, because the option test above wants more than one
            // character; it counts as an ordinary name.
            a.command = arg;
        } else {
            a.files.emplace_back(arg);
        }
    }
    return a;
}

std::optional<std::string> key_from_config(const fs::path& config, std::string& error) {
    std::error_code ec;
    // The error_code overload doesn't throw, so a path that can't be examined is reported as a
    // missing file.
    if (!fs::exists(config, ec)) {
        error = fmt::format("{}: no such file", config.string());
        return std::nullopt;
    }
    auto settings = lumaro::read_settings(config);
    std::string key = settings.data_key();
    if (key.empty()) {
        error = fmt::format("{}: has no \"DATA_KEY\" text", config.string());
        return std::nullopt;
    }
    return key;
}

// --key, then --config, then config.json here, then beside the executable.
std::optional<std::string> resolve_key(const Args& a, std::string& error) {
    std::optional<std::string> key;
    if (a.key) {
        // May be empty, as after "--key="; the length test at the end of this function turns that
        // down.
        key = a.key;
    } else if (a.config) {
        // A file named by --config is the only one tried: if it yields no key, the error stands
        // and no default config.json is looked up.
        key = key_from_config(lumaro::path_from_utf8(*a.config), error);
    } else {
        std::error_code ec;
        for (const fs::path& candidate : {fs::current_path(ec) / "config.json", lumaro::get_program_dir() / "config.json"}) {
            // The first config.json that exists decides. If the one in the current folder has no
            // key, the loop still stops there, and the one beside the executable isn't consulted.
            if (fs::exists(candidate, ec)) {
                key = key_from_config(candidate, error);
                break;
            }
        }
        // An error already set by key_from_config names the file at fault, so it is kept over this
        // general one.
        if (!key && error.empty())
            error = "no key: give --key K or --config FILE, or run beside a config.json with \"DATA_KEY\"";
    }
    // The cipher takes keys of 1 to 256 bytes; an empty key would leave the
    // file in plain text.
    if (key && (key->empty() || key->size() > 256)) {
        error = "the key must be 1 to 256 bytes long";
        return std::nullopt;
    }
    return key;
}

// Ignores case, so "A.JST" counts, and looks at the last extension only, so "a.jst.json" doesn't.
// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
bool has_jst_extension(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".jst";
}

// The first line holding a byte that is not UTF-8; a line feed never occurs
// inside a multi-byte sequence, so lines can be judged one by one.
size_t first_bad_utf8_line(std::string_view text) {
    // Lines count from 1, which leaves 0 free to mean that no bad line was found. For "a", a line
    // feed and a byte FF the first piece passes and the second returns 2.
    size_t line = 1, start = 0;
    // Start may equal the size when the text ends in a line feed; the last piece is then empty and
    // the search ends at the break.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!lumaro::is_valid_utf8(piece)) return line;
        if (end == std::string_view::npos) break;
        start = end + 1;
        ++line;
    }
    return 0;
}

std::string parse_error_text(const std::string& what) {
    // nlohmann's messages start with "[json.exception.parse_error.101] ".
    auto pos = what.find("] ");
    return pos == std::string::npos ? what : what.substr(pos + 2);
}

// The text as the program's loader would read it: UTF-8, no byte-order mark,
// one JSON value. Nothing, with the reason, otherwise.
std::optional<ChipDoc> parse_text(const std::string& text, std::string& reason) {
    if (!lumaro::is_valid_utf8(text)) {
        reason = fmt::format("not UTF-8 text: first bad byte on line {}", first_bad_utf8_line(text));
        return std::nullopt;
    }
    // The mark is itself valid UTF-8, so the test above lets it through and it needs a check of
    // its own.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        reason = "begins with a byte-order mark, which the program rejects";
        return std::nullopt;
    }
    // Success ends here. The second parse below serves only to word the reason for a refusal, and
    // its value isn't used.
    if (auto doc = ChipDoc::parse(text)) return doc;
    // The JSON library's messages say where the text goes wrong.
    try {
        // Deeper values are dropped as they are read, so the check never
        // builds the very nesting it refuses.
        bool too_deep = false;
        // Once set, the flag stays set and later values are dropped too, but the parser still
        // reads on. A syntax error after the deep spot therefore throws, and its message is the
        // one reported.
        [[maybe_unused]] const Json kept = Json::parse(text, [&](int depth, Json::parse_event_t, Json&) {
            if (static_cast<size_t>(depth) >= ChipDoc::kMaxDepth) too_deep = true;
            return !too_deep;
        });
        reason = too_deep ? fmt::format("not JSON: nested deeper than {} levels", ChipDoc::kMaxDepth)
                          : "not JSON the program reads: a number out of range";
    } catch (const Json::parse_error& e) {
        reason = fmt::format("not JSON: {}", parse_error_text(e.what()));
    }
    return std::nullopt;
}

// Prints its own message on failure, so callers only return kFailure. The folder test comes first
// to give a clearer reason than a failed read.
std::optional<std::string> read_input(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(lumaro::path_from_utf8(path), ec)) {
        fmt::print(stderr, "lumaro-jst: {}: is a folder\n", path);
        return std::nullopt;
    }
    auto bytes = lumaro::read_file_bytes(lumaro::path_from_utf8(path));
    if (!bytes) fmt::print(stderr, "lumaro-jst: {}: cannot read the file\n", path);
    return bytes;
}

bool write_output(const std::string& path, std::string_view content) {
    if (lumaro::write_file_atomically(lumaro::path_from_utf8(path), content)) return true;
    fmt::print(stderr, "lumaro-jst: {}: cannot write the file (nothing was written)\n", path);
    return false;
}

// Deciphers a .jst file; a wrong key and a damaged file look alike, since the
// format carries no checksum.
std::optional<std::string> decipher(const std::string& path, const std::string& bytes, const std::string& key,
                                    std::optional<ChipDoc>& doc) {
    // RC4 is symmetric: the same call with the same key enciphers in do_pack and deciphers here. A
    // wrong key still gives bytes, and it is only the parse below that shows they are noise.
    std::string text = lumaro::rc4_crypt(key, bytes);
    std::string reason;
    doc = parse_text(text, reason);
    if (!doc) {
        fmt::print(stderr, "lumaro-jst: {}: cannot decipher: wrong key or damaged file ({})\n", path, reason);
        return std::nullopt;
    }
    // Callers get two results: do_unpack writes the returned text, do_check goes on with the
    // parsed doc.
    return text;
}

// The key is settled before the input is read, so a missing key is reported first, and the output
// is touched only after each check has passed.
int do_pack(const Args& a) {
    if (a.files.size() != 2) return usage_error("pack needs IN.json and OUT.jst");
    std::string error;
    auto key = resolve_key(a, error);
    if (!key) return usage_error(error);
    auto bytes = read_input(a.files[0]);
    if (!bytes) return kFailure;
    std::string reason;
    auto doc = parse_text(*bytes, reason);
    if (!doc) {
        fmt::print(stderr, "lumaro-jst: {}: {}\n", a.files[0], reason);
        return kFailure;
    }
    // The order matters: contains guards at, which throws for a missing member, and is_object
    // comes before both.
    if (!(*doc)->is_object() || !(*doc)->contains("chip") || !(*doc)->at("chip").is_string()) {
        fmt::print(stderr, "lumaro-jst: {}: the program only loads a JSON object with a \"chip\" string\n",
                   a.files[0]);
        return kFailure;
    }
    // Enciphers the bytes as read, not the parsed document, so spacing and member order survive a
    // pack followed by an unpack.
    return write_output(a.files[1], lumaro::rc4_crypt(*key, *bytes)) ? kOk : kFailure;
}

int do_unpack(const Args& a) {
    if (a.files.size() != 2) return usage_error("unpack needs IN.jst and OUT.json");
    std::string error;
    auto key = resolve_key(a, error);
    if (!key) return usage_error(error);
    auto bytes = read_input(a.files[0]);
    if (!bytes) return kFailure;
    // Filled by decipher but not used further here. Unlike pack, unpack doesn't ask for a "chip"
    // member: any deciphered text that parses is written out.
    std::optional<ChipDoc> doc;
    auto text = decipher(a.files[0], *bytes, *key, doc);
    if (!text) return kFailure;
    return write_output(a.files[1], *text) ? kOk : kFailure;
}

int do_check(const Args& a) {
    if (a.files.size() != 1) return usage_error("check needs one FILE");
    const std::string& path = a.files[0];
    std::optional<ChipDoc> doc;
    // Only a .jst file needs a key, so plain JSON can be checked without any config.json. Both
    // branches leave doc filled or return.
    if (has_jst_extension(path)) {
        std::string error;
        auto key = resolve_key(a, error);
        if (!key) return usage_error(error);
        auto bytes = read_input(path);
        if (!bytes) return kFailure;
        if (!decipher(path, *bytes, *key, doc)) return kFailure;
    } else {
        auto bytes = read_input(path);
        if (!bytes) return kFailure;
        std::string reason;
        doc = parse_text(*bytes, reason);
        if (!doc) {
            fmt::print(stderr, "lumaro-jst: {}: {}\n", path, reason);
            return kFailure;
        }
    }
    // The first star opens the optional, the second reaches the JSON value inside ChipDoc.
    auto problems = lumaro::check_chip_description(**doc);
    for (const auto& line : problems) fmt::print("{}\n", line);
    // Flushed before the closing line goes to stderr, so that the problems come first when both
    // streams share a terminal or file. With the count on stderr, stdout holds problem lines
    // alone.
    std::fflush(stdout);
    if (problems.empty()) {
        fmt::print(stderr, "{}: no problems found\n", path);
        return kOk;
    }
    fmt::print(stderr, "{}: {} problem{}\n", path, problems.size(), problems.size() == 1 ? "" : "s");
    return kProblems;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    // parse_args takes the first plain argument as the command, so the list must not begin with
    // the program's name.
    auto args = parse_args(lumaro::program_arguments(argc, argv), error);
    if (!args) return usage_error(error);
    // Tested before the command, so "pack --help" prints the usage and returns 0 without looking
    // at files or keys.
    if (args->help) {
        fmt::print("{}", kUsage);
        return kOk;
    }
    if (args->command == "pack") return do_pack(*args);
    if (args->command == "unpack") return do_unpack(*args);
    if (args->command == "check") return do_check(*args);
    if (args->command.empty()) return usage_error("no command given");
    return usage_error(fmt::format("unknown command '{}'", args->command));
}
