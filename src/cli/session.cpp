#include "cli/session.h"

#include <iostream>

#include "cli/failure.h"
#include "device/connect.h"
#include "model/chip_open.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/paths.h"

namespace lumaro::cli {

Session::Session(const Options& options)
    : _program_dir(options.program_dir ? *options.program_dir : get_program_dir()),
      _settings(read_settings(_program_dir / "config.json")),
      _serial(options.serial),
      _ocd_port(options.ocd_port) {
    _device_type = options.device.value_or(_settings.device_openocd() ? DEVICE_OPENOCD : DEVICE_ADB);
    if (_settings.log_to_file())
        init_log(true, _program_dir);
    else
        discard_log();
}

const ChipCatalog& Session::chips() {
    if (!_chips) {
        _chips.emplace();
        if (_settings.complete) *_chips = ChipCatalog(_program_dir / "data", _settings.data_key());
    }
    return *_chips;
}

const ChipValue& Session::chip(const std::string& name) {
    if (const ChipValue* found = chips().find(name)) {
        if (auto problem = chip_open_problem(*found)) throw Failure("Failed to open project", *problem);
        return *found;
    }
    if (chips().contains(name))
        throw Failure("Failed to open project", name + ": no file of this chip reads as a chip description");
    std::string known;
    for (const std::string& n : chips().names()) known += (known.empty() ? "" : ", ") + n;
    throw Failure("Failed to open project",
                  "no chip " + name + (known.empty() ? " (no chips loaded)" : " (chips: " + known + ")"));
}

std::unique_ptr<OpenChip> Session::open_chip(const std::string& name) {
    const ChipValue& description = chip(name);
    try {
        return std::make_unique<OpenChip>(description);
    } catch (const std::exception& e) {
        throw Failure("Failed to open project", e.what());
    }
}

std::unique_ptr<Device> Session::connect(const std::string& chip) {
    ConnectRequest request;
    request.program_dir = _program_dir;
    request.type = _device_type;
    request.chip = chip;
    request.serial = _serial;
    request.openocd_config = _settings.openocd_config();
    if (_ocd_port) request.ocd_port = *_ocd_port;
    Connection connection = connect_device(request);
    if (!connection.ok()) throw Failure(connect_failure_text(connection));
    _board_name = journal_board_name(*connection.device);
    return std::move(connection.device);
}

std::string Session::disconnect(Device& device) {
    constexpr int kTries = 10;
    std::string why;
    for (int i = 0; i < kTries; ++i) {
        try {
            device.Disconnect();
            return {};
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!device.HasConnected()) break;
    }
    return why;
}

CommandWriter::CommandWriter(const Options& options, const Session& session, bool verify)
    : journal(session.program_dir()), writer(&journal, verify) {
    writer.set_chip(options.chip);
    writer.set_board(session.board_name());
    writer.set_ask([this, force = options.force, no_journal = options.no_journal](const WriteQuestion& q) {
        if (q.risk != WriteRisk::no_journal) return force;
        // Asked once per run: the writer keeps the answer.
        if (no_journal) std::cerr << "Warning: " << writer.journal_trouble() << ": writing without journal" << std::endl;
        return no_journal;
    });
}

}  // namespace lumaro::cli
