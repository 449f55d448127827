#pragma once
// The device interface: one board reached through ADB (AdbDevice) or a local
// OpenOCD server (OcdDevice). The pages call IoRead/IoWrite directly, from the
// user-interface thread and from worker threads; each device serialises its
// own exchanges with a lock. Failures are raised as AdbFailure.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/adb_exceptions.h"
#include "device/regulator_summary.h"

namespace lumaro {

enum DeviceType { DEVICE_ADB = 0, DEVICE_OPENOCD = 1 };

// A file of the board's own, as `cat` gave it: the guards read the board's
// identity and its kernel's claims so.
struct BoardFile {
    std::string bytes;  // everything cat printed, its complaints included (NUL bytes kept)
    int status = 0;     // cat's exit status: not 0 when a file (of a glob: any) could not be read
    // "answered after 9002 ms; deadline 8000 ms" when it came whole but late.
    std::string late;
};

class Device {
public:
    virtual ~Device() = default;

    virtual DeviceType GetType() const = 0;
    // AdbDevice: the board's serial number; OcdDevice: the debugger target.
    // True on success; throws AdbFailure.
    virtual bool Connect(const std::string& name) = 0;
    // True while connected. Takes no lock.
    virtual bool HasConnected() const = 0;
    // The register value; -1 when not connected. Throws AdbFailure.
    virtual int64_t IoRead(uint32_t address, unsigned length = 4) = 0;
    // Reads the words at addresses, in order, and hands each to each() as its
    // reply comes. A device that can sends them all at once and matches the
    // replies by address. Throws AdbFailure at the first read that fails,
    // after each() has had every earlier word; NotConnected when not
    // connected.
    using WordSink = std::function<void(size_t index, uint32_t value)>;
    virtual void IoReadEach(std::span<const uint32_t> addresses, const WordSink& each);
    // True when the board took the write, false when not connected. A width
    // other than 4 writes two words, low word first. Throws AdbFailure,
    // also when the board answers the write with an error.
    virtual bool IoWrite(uint32_t address, uint64_t value, unsigned width = 4) = 0;
    // True when the connection ended normally; false when there was none.
    // Throws AdbFailure.
    virtual bool Disconnect() = 0;
    // The board's regulator tree, or none.
    virtual std::shared_ptr<RegulatorTree> GetPowerTree() = 0;
    // A file of the board's (path: letters, digits and "/._-*" only, or
    // std::invalid_argument); none from a device that has no files to read
    // (a debugger reaches no kernel). Throws AdbFailure as the reads do.
    virtual std::optional<BoardFile> ReadBoardFile(std::string_view path);
    // The line that reads (or writes) a word at address as this device sends
    // it, for the lines the user sees.
    virtual std::string ReadCommandText(uint32_t address) const;
    virtual std::string WriteCommandText(uint32_t address, uint32_t value) const;
};

}  // namespace lumaro
