#pragma once
// adb's wire format between the adb server and a board's adbd: 24-byte
// little-endian message headers with their data, and the packets of shell
// protocol v2 carried inside a shell stream.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim::adb {

constexpr uint32_t kCnxn = 0x4e584e43;
constexpr uint32_t kAuth = 0x48545541;
constexpr uint32_t kOpen = 0x4e45504f;
constexpr uint32_t kOkay = 0x59414b4f;
constexpr uint32_t kClse = 0x45534c43;
constexpr uint32_t kWrte = 0x45545257;

constexpr uint32_t kVersion = 0x01000001;
constexpr uint32_t kMaxData = 256 * 1024;
constexpr size_t kHeaderSize = 24;

// AUTH arg0
constexpr uint32_t kAuthToken = 1;
constexpr uint32_t kAuthSignature = 2;
constexpr uint32_t kAuthPublicKey = 3;

struct Message {
    uint32_t command = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    std::string data;
};

// Header and data, with the byte-sum checksum and the magic.
std::string encode(const Message& message);

// Takes the first whole message off the front of buffer; nothing while it is
// incomplete. Throws std::runtime_error for a header that is not adb's (bad
// magic, data longer than limit).
std::optional<Message> take_message(std::string& buffer, uint32_t limit);

// Shell protocol v2: one id byte, a little-endian 32-bit length, the data.
enum ShellId : uint8_t {
    kStdin = 0,
    kStdout = 1,
    kStderr = 2,
    kExit = 3,
    kCloseStdin = 4,
    kWindowSize = 5,
};
constexpr size_t kShellHeaderSize = 5;

std::string shell_packet(uint8_t id, std::string_view data);

struct ShellPacket {
    uint8_t id = 0;
    std::string data;
};
// Takes the first whole packet off the front of buffer; nothing while it is incomplete.
std::optional<ShellPacket> take_shell_packet(std::string& buffer);

}  // namespace boardsim::adb
