/*
 * Carries out one raw memory command, from argument words to the text of the answer. Arguments,
 * alignment and root access are checked before the board is touched, so a refused command changes
 * nothing. A write then goes to the board and succeeds silently, while a read fetches bytes and
 * lays them out in rows. The style sets the default width, the row layout and which faults apply.
 */
#include "io_tool.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

namespace boardsim {

namespace {

constexpr const char* kUsage =
    "Raw memory i/o utility\n"
    "\n"
    "io [-1|-2|-4] [-r|-w] [-l <len>] <addr> [<value>]\n"
    "\n"
    "    -1|-2|-4  access width in bytes (default 1)\n"
    "    -r        read (the default without <value>)\n"
    "    -w        write (the default with <value>)\n"
    "    -l <len>  bytes to read (default: the access width)\n"
    "    <addr>    address, decimal or 0x hexadecimal\n"
    "    <value>   value to write\n";

// Base 0 lets a 0x prefix choose hexadecimal, and the whole text must be used up, so "0x1g" fails.
// Overflow needs no errno check: strtoull then returns its largest value, which the 32-bit limit
// refuses.
std::optional<uint32_t> parse_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(value);
}

CommandOutput failure(std::string text) { return {"", std::move(text), 1}; }

// Rows of up to 16 bytes, each item " %0*x" after "addr: ".
std::string board_rows(uint32_t address, const std::vector<uint8_t>& bytes, unsigned width, bool with_address) {
    std::string out;
    for (size_t row = 0; row < bytes.size(); row += 16) {
        if (with_address) out += fmt::format("{:08x}: ", address + static_cast<uint32_t>(row));
        for (size_t i = row; i < bytes.size() && i < row + 16; i += width) {
            uint32_t item = 0;
            // The lowest address fills the low bits: a5 00 00 00 gives one item 000000a5 at width
            // 4, but four items at width 1. Bytes past the end count as zero, so a cut-off item
            // keeps its full number of digits.
            for (unsigned k = 0; k < width && i + k < bytes.size(); ++k) item |= uint32_t(bytes[i + k]) << (8 * k);
            out += fmt::format(" {:0{}x}", item, 2 * width);
        }
        out += "\n";
    }
    return out;
}

// Groups the bytes into 32-bit words whatever access width was asked for, so a full row holds four
// words.
std::string debugger_rows(uint32_t address, const std::vector<uint8_t>& bytes, bool with_address) {
    std::string out;
    for (size_t row = 0; row < bytes.size(); row += 16) {
        if (with_address) out += fmt::format("0x{:08x}:", address + static_cast<uint32_t>(row));
        for (size_t i = row; i < bytes.size() && i < row + 16; i += 4) {
            uint32_t w = 0;
            for (unsigned k = 0; k < 4 && i + k < bytes.size(); ++k) w |= uint32_t(bytes[i + k]) << (8 * k);
            out += fmt::format(" {:08x}", w);
        }
        out += "\n";
    }
    return out;
}

}  // namespace

CommandOutput run_io(Board& board, const Profile& profile, const std::vector<std::string>& args, IoStyle style,
                     bool as_root, ExchangeDelay& delay) {
    unsigned width = style == IoStyle::Debugger ? 4 : 1;
    std::optional<uint32_t> length;
    std::optional<bool> write;
    std::vector<uint32_t> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-1" || a == "-2" || a == "-4") {
            width = static_cast<unsigned>(a[1] - '0');
        } else if (a == "-r" || a == "-w") {
            write = a == "-w";
        } else if (a == "-l") {
            if (i + 1 == args.size()) return failure(kUsage);
            length = parse_number(args[++i]);
            // The increment above moved i on to the value, so the message quotes it and the loop
            // won't take it for an address.
            if (!length || *length == 0 || *length > 4096) return failure(fmt::format("io: invalid length '{}'\n", args[i]));
        } else if (auto n = parse_number(a)) {
            positional.push_back(*n);
        } else {
            return failure(a[0] == '-' ? std::string(kUsage) : fmt::format("io: invalid number '{}'\n", a));
        }
    }
    if (positional.empty() || positional.size() > 2) return failure(kUsage);
    // Without -r or -w, a second number makes it a write; with -r, that number is accepted but not
    // used.
    bool writing = write.value_or(positional.size() == 2);
    if (writing && positional.size() != 2) return failure(kUsage);

    uint32_t address = positional[0];
    if (address % width != 0) return failure(fmt::format("io: address 0x{:x} is not aligned to {} bytes\n", address, width));
    if (style == IoStyle::Board && !as_root) return failure("open /dev/mem: Permission denied\n");

    if (writing) {
        const Faults& f = profile.faults;
        // This returns ahead of board.write, so the register keeps its old value.
        if (style == IoStyle::Debugger && !f.write_error.empty()) {
            // A failing debugger command: its line, then an empty line.
            std::this_thread::sleep_for(std::chrono::milliseconds(f.write_error_delay_ms));
            return {"", f.write_error + "\n\n", 1};
        }
        board.write(address, positional[1], width);
        // The link drops with the write made and no answer given.
        if (style == IoStyle::Board && f.drop_after_write) ::_exit(1);
        // Made, but answered late.
        if (f.write_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.write_delay_ms));
        return {};
    }

    uint32_t count = length.value_or(width);
    // Rounds up to whole words, so 5 bytes become 8.
    if (style == IoStyle::Debugger) count = (count + 3) / 4 * 4;
    if (style == IoStyle::Debugger && profile.faults.unmapped.count(address))
        return {"", fmt::format("Failed to read memory at 0x{:08x}\n\n", address), 1};
    std::vector<uint8_t> bytes = board.read(address, count);
    // Writes and failed reads return before this point and leave the delay pending for a later
    // read in the same input.
    delay.before_answer();
    // A row that holds fewer bytes than were asked for.
    if (profile.faults.short_io_rows) bytes.resize(std::max<size_t>(1, bytes.size() / 2));
    bool with_address = !profile.faults.no_address_line;
    if (style == IoStyle::Debugger) return {debugger_rows(address, bytes, with_address), "", 0};
    return {board_rows(address, bytes, width, with_address), "", 0};
}

}  // namespace boardsim
