/*
 * Builds and parses the byte form of messages and shell packets, for links that deliver bytes in
 * arbitrary pieces. The caller appends received bytes to a buffer and calls a take function until
 * it returns nothing; an incomplete unit stays in the buffer for the next call. Integers are
 * shifted byte by byte, so the host's own byte order doesn't matter.
 */
#include "adb_wire.h"

#include <stdexcept>

namespace boardsim::adb {

namespace {

void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Doesn't check bounds: callers first make sure the buffer holds a whole header.
uint32_t get32(std::string_view in, size_t at) {
    uint32_t value = 0;
    // Without the uint8_t cast, a byte like 0x80 would sign-extend where char is signed and set
    // the higher bits.
    for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return value;
}

}  // namespace

std::string encode(const Message& message) {
    uint32_t sum = 0;
    for (char c : message.data) sum += static_cast<uint8_t>(c);
    std::string out;
    out.reserve(kHeaderSize + message.data.size());
    put32(out, message.command);
    put32(out, message.arg0);
    put32(out, message.arg1);
    put32(out, static_cast<uint32_t>(message.data.size()));
    put32(out, sum);
    put32(out, message.command ^ 0xFFFFFFFFu);
    out += message.data;
    return out;
}

std::optional<Message> take_message(std::string& buffer, uint32_t limit) {
    if (buffer.size() < kHeaderSize) return std::nullopt;
    Message m;
    m.command = get32(buffer, 0);
    m.arg0 = get32(buffer, 4);
    m.arg1 = get32(buffer, 8);
    uint32_t length = get32(buffer, 12);
    // Checked before waiting for the data, so a corrupt length throws at once instead of stalling
    // the stream.
    if (get32(buffer, 20) != (m.command ^ 0xFFFFFFFFu)) throw std::runtime_error("bad message magic");
    if (length > limit) throw std::runtime_error("message data too long");
    if (buffer.size() < kHeaderSize + length) return std::nullopt;
    // Since version 0x01000001 nobody checks the checksum, so neither do we.
    m.data = buffer.substr(kHeaderSize, length);
    buffer.erase(0, kHeaderSize + length);
    return m;
}

std::string shell_packet(uint8_t id, std::string_view data) {
    std::string out(1, static_cast<char>(id));
    put32(out, static_cast<uint32_t>(data.size()));
    out += data;
    return out;
}

std::optional<ShellPacket> take_shell_packet(std::string& buffer) {
    if (buffer.size() < kShellHeaderSize) return std::nullopt;
    uint32_t length = get32(buffer, 1);
    // The length excludes the header: a one-byte exit status has length 1 and needs 6 bytes here.
    if (buffer.size() < kShellHeaderSize + length) return std::nullopt;
    ShellPacket p{static_cast<uint8_t>(buffer[0]), buffer.substr(kShellHeaderSize, length)};
    buffer.erase(0, kShellHeaderSize + length);
    return p;
}

}  // namespace boardsim::adb
