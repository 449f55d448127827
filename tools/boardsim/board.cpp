/*
 * Simulates a board's registers and its presence on the bus, with all lasting state in files in
 * the profile's directory. Each read or write takes the lock, loads the stored words afresh and
 * lays them over the profile's values; a write then saves the whole map again. Command counts and
 * lost boards go through the same lock and the same load and save helpers, but into their own
 * file. Nothing is cached between calls, which is how separate processes stay in step.
 */
#include "board.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/hex.h"
#include "model/json.h"

namespace boardsim {

using lumaro::Json;

namespace {

// Several simulator processes may touch the state at once: each access holds
// this lock from reading the state to writing it back.
class StateLock {
public:
    // The lock has its own file because save_object replaces the state files by renaming, which
    // would leave a lock on the replaced file. Each instance opens its own descriptor, so taking a
    // second lock while holding one would block forever: code under the lock must not call another
    // locking method.
    explicit StateLock(const std::filesystem::path& dir)
        : _fd(::open((dir / "board.state.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (_fd >= 0) ::flock(_fd, LOCK_EX);
    }
    ~StateLock() {
        if (_fd >= 0) ::close(_fd);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int _fd;
};

std::filesystem::path state_file(const Profile& p) { return p.dir / "board.state.json"; }
// Which boards the imitated client lost, and the commands each has run.
std::filesystem::path links_file(const Profile& p) { return p.dir / "board.links.json"; }

// An object, or an empty one for a missing or broken file.
Json load_object(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return Json::object();
    Json j = Json::parse(in, nullptr, false);
    return j.is_discarded() || !j.is_object() ? Json::object() : j;
}

// Written whole to a temporary file and renamed, so a reader never sees half a state.
void save_object(const std::filesystem::path& target, const Json& j) {
    auto temp = target;
    temp += ".tmp." + std::to_string(::getpid());
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temp, std::ios::trunc);
        out << j.dump(2) << '\n';
    }
    std::filesystem::rename(temp, target);
}

std::map<uint32_t, uint32_t> load_state(const Profile& p) {
    std::map<uint32_t, uint32_t> written;
    const Json j = load_object(state_file(p));
    for (const auto& [address, value] : j.items())
        written[lumaro::parse_hex(address)] = lumaro::parse_hex(value.get<std::string>());
    return written;
}

void save_state(const Profile& p, const std::map<uint32_t, uint32_t>& written) {
    Json j = Json::object();
    for (const auto& [address, value] : written) j[lumaro::hex_lower(address)] = lumaro::hex_lower(value);
    save_object(state_file(p), j);
}

}  // namespace

Board::Board(const Profile& profile) : _profile(profile) {}

// Stored writes win over the profile's value, and an address in neither reads as 0. The lookup is
// exact, so callers align the address first.
uint32_t Board::word(const std::map<uint32_t, uint32_t>& written, uint32_t address) const {
    if (auto it = written.find(address); it != written.end()) return it->second;
    if (auto it = _profile.registers.find(address); it != _profile.registers.end()) return it->second;
    return 0;
}

std::vector<uint8_t> Board::read(uint32_t address, size_t count) {
    StateLock lock(_profile.dir);
    auto written = load_state(_profile);
    std::vector<uint8_t> bytes;
    bytes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t at = address + static_cast<uint32_t>(i);
        // With 0x11223344 stored at 0x1000, reading 0x1002 shifts by 16 and yields 0x22.
        bytes.push_back(static_cast<uint8_t>(word(written, at & ~3u) >> (8 * (at & 3u))));
    }
    return bytes;
}

void Board::write(uint32_t address, uint32_t value, unsigned width) {
    uint32_t aligned = address & ~3u;
    // Compared by aligned address, so byte and halfword writes inside a read-only word are dropped
    // too.
    if (_profile.read_only.count(aligned)) return;
    StateLock lock(_profile.dir);
    auto written = load_state(_profile);
    uint32_t old = word(written, aligned);
    uint32_t result;
    if (width == 4 && _profile.mask_registers.count(aligned)) {
        uint32_t enable = value >> 16;
        // Old 0x00000005 and value 0x00030002 give enable 0x3: bit 2 stays, bits 0-1 become 2, and
        // the result is 0x00000006. The upper half keeps its old content.
        result = (old & 0xFFFF0000u) | (old & 0xFFFFu & ~enable) | (value & enable);
    } else if (width == 4) {
        result = value;
    } else {
        unsigned shift = 8 * (address & 3u);
        // A byte 0xAB written to 0x1001 has shift 8 and field 0xFF00, so only bits 8-15 change.
        // Narrow writes to mask registers also land here, without enable bits.
        uint32_t field = (width == 1 ? 0xFFu : 0xFFFFu) << shift;
        result = (old & ~field) | ((value << shift) & field);
    }
    // Applied last, so these bits keep their old value whichever branch built the result.
    if (auto stuck = _profile.read_only_bits.find(aligned); stuck != _profile.read_only_bits.end())
        result = (result & ~stuck->second) | (old & stuck->second);
    written[aligned] = result;
    save_state(_profile, written);
}

std::set<std::string> Board::gone_boards() const {
    StateLock lock(_profile.dir);
    std::set<std::string> gone;
    const Json links = load_object(links_file(_profile));
    for (const Json& serial : links.value("gone", Json::array()))
        gone.insert(serial.get<std::string>());
    return gone;
}

bool Board::count_command(const std::string& serial) {
    const int limit = _profile.faults.drop_after_commands;
    if (limit <= 0) return true;
    StateLock lock(_profile.dir);
    Json links = load_object(links_file(_profile));
    Json& count = links["commands"][serial];
    const int n = count.is_number_integer() ? count.get<int>() + 1 : 1;
    count = n;
    // Later calls append the serial again; the set in gone_boards folds the duplicates.
    if (n > limit) {
        if (!links.contains("gone")) links["gone"] = Json::array();
        links["gone"].push_back(serial);
    }
    save_object(links_file(_profile), links);
    return n <= limit;
}

bool Board::start_adb_server() {
    // Held across the check and the creation, so two processes starting together cannot both get
    // true.
    StateLock lock(_profile.dir);
    auto marker = _profile.dir / "board.adb-server";
    if (std::filesystem::exists(marker)) return false;
    std::ofstream{marker} << "started\n";
    return true;
}

}  // namespace boardsim
