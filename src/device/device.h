#pragma once
// The device interface: one board reached through ADB (AdbDevice) or a local
// OpenOCD server (OcdDevice). The pages call IoRead/IoWrite directly, from the
// user-interface thread and from worker threads; each device serialises its
// own exchanges with a lock. Failures are raised as AdbFailure.
#include <cstdint>
#include <memory>
#include <string>

#include "device/adb_exceptions.h"
#include "device/regulator_summary.h"

namespace lumaro {

enum DeviceType { DEVICE_ADB = 0, DEVICE_OPENOCD = 1 };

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
    // True when the command was sent, false when not connected. No reply is
    // read. A width other than 4 writes two words, low word first. Throws AdbFailure.
    virtual bool IoWrite(uint32_t address, uint64_t value, unsigned width = 4) = 0;
    // True when the connection ended normally; false when there was none.
    // Throws AdbFailure.
    virtual bool Disconnect() = 0;
    // The board's regulator tree, or none.
    virtual std::shared_ptr<RegulatorTree> GetPowerTree() = 0;
};

}  // namespace lumaro
