#include "cli/session.h"

#include <iostream>

#include "cli/failure.h"
#include "device/board_identity.h"
#include "device/connect.h"
#include "model/chip_file.h"
#include "model/chip_open.h"
#include "model/ascii.h"
#include "model/json.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/paths.h"

namespace lumaro::cli {

namespace {

// The program directory as given, refused with the reason when it is not one
// lumaro-cli can work from: every command needs its settings.
std::filesystem::path usable_program_dir(std::filesystem::path dir) {
    namespace fs = std::filesystem;
    // The settings file named after the folder as given, with the host's separator.
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    std::string why;
    if (st.type() == fs::file_type::not_found)
        why = "No such file or directory";
    else if (ec)
        why = ec.message();
    else if (st.type() != fs::file_type::directory)
        why = "Not a directory";
    else if (std::string read_why; !fs::exists(dir / "config.json", ec) || !read_file_bytes(dir / "config.json", &read_why))
        why = separator + "config.json: " + (read_why.empty() ? std::string("No such file or directory") : read_why);
    if (!why.empty())
        throw Failure("Unusable program directory", dir.string() + (why.starts_with(separator) ? "" : ": ") + why);
    return dir;
}

// The folders of a usable program directory, their user's share made and
// the settings copied at the first start of a read-only install. A script
// is better told than left running with settings and logs that go nowhere.
ProgramFolders usable_folders(const std::filesystem::path& program_dir) {
    try {
        ProgramFolders folders = resolve_program_folders(usable_program_dir(program_dir), system_folder_lookup());
        if (std::string why; !prepare_program_folders(folders, &why)) throw Failure("Unusable program directory", why);
        return folders;
    } catch (const FolderError& e) {
        throw Failure("Unusable program directory", e.what());
    }
}

}  // namespace

Session::Session(const Options& options)
    : _folders(usable_folders(options.program_dir ? *options.program_dir : get_program_dir())),
      _program_dir(_folders.program),
      _settings(read_settings(settings_to_read(_folders))),
      _serial(options.serial),
      _ocd_port(options.ocd_port),
      _force(options.force) {
    const CommandInfo* command = find_command(options.command);
    // gpio writes only with --set.
    _writing = command && command->writes && (!command->takes_set || !options.sets.empty());
    _device_type = options.device.value_or(_settings.device_openocd() ? DEVICE_OPENOCD : DEVICE_ADB);
    if (_settings.log_to_file())
        init_log(true, _folders.log_home);
    else
        discard_log();
}

const ChipCatalog& Session::chips() {
    if (!_chips) {
        _chips.emplace();
        if (_settings.complete) *_chips = ChipCatalog(_folders.chip_dirs, _settings.data_key());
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

void Session::set_warnings(std::ostream* warnings) {
    _warnings = warnings;
    for (const std::string& notice : _folders.notices) warn("Note: " + notice);
}

void Session::warn(const std::string& line) const {
    // Board and chip text reach the terminal escaped.
    if (_warnings) *_warnings << shown_text(line) << std::endl;
}

Json Session::board_json() const {
    if (_board_name.empty()) return nullptr;
    Json board = Json::object();
    board["name"] = _board_name;
    if (!_identity) {
        board["identity"] = "unchecked";
        return board;
    }
    board["identity"] = verdict_name(_identity->verdict);
    if (!_identity->board_compatible.empty()) board["compatible"] = _identity->board_compatible;
    if (_identity->board_word) board["identity_register"] = *_identity->board_word;
    if (!_identity->text.empty()) board["problem"] = _identity->text;
    if (!_identity->late.empty()) board["late"] = _identity->late;
    return board;
}

std::unique_ptr<Device> Session::connect(const std::string& chip) {
    ConnectRequest request;
    request.program_dir = _program_dir;
    request.temp_dir = _folders.temp_dir;
    request.type = _device_type;
    request.chip = chip;
    request.serial = _serial;
    request.openocd_config = _settings.openocd_config();
    if (_ocd_port) request.ocd_port = *_ocd_port;
    Connection connection = connect_device(request);
    if (!connection.ok()) {
        std::string text = connect_failure_text(connection);
        // Which boards, and how to pick one: the window asks, a script cannot.
        if (!connection.boards.empty()) {
            text += ":";
            for (const std::string& serial : connection.boards) text += "\n  " + serial;
            text += "\nChoose one with --serial SERIAL.";
        }
        throw Failure(text);
    }
    _board_name = journal_board_name(*connection.device);
    if (!chip.empty()) {
        _identity = check_board_identity(*connection.device, chip, this->chip(chip));
        if (_identity && !_identity->late.empty())
            warn("Warning: the board's identity " + _identity->late + "; its answer was used");
        if (!_identity) {
            // The description's author chose not to say what its boards are.
            if (_writing)
                warn("Note: the description of " + chip +
                     " names no compatible strings and no identity register: the board was not checked against it");
        } else if (_identity->verdict != IdentityVerdict::match) {
            // Cannot tell is no licence to write: the same as another chip's board.
            if (_writing && !_force) {
                disconnect(*connection.device);
                throw Failure(_identity->text, "nothing was written (--force writes all the same)");
            }
            warn("Warning: " + _identity->text);
            if (_writing) _forced.push_back(_identity->text);
        }
    }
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

void Session::disconnect_after_writes(Device& device) const {
    if (std::string why = disconnect(device); !why.empty())
        warn("Warning: the writes were made, but the board did not let go of the connection: " + why);
}

CommandWriter::CommandWriter(const Options& options, const Session& session, bool verify)
    : journal(session.folders().log_home), writer(&journal, verify) {
    writer.set_chip(options.chip);
    writer.set_board(session.board_name());
    writer.set_ask([this, &session, force = options.force, no_journal = options.no_journal](const WriteQuestion& q) {
        if (q.risk == WriteRisk::no_journal) {
            // Asked once per run: the writer keeps the answer.
            if (no_journal) session.warn("Warning: " + writer.journal_trouble() + ": writing without journal");
            return no_journal;
        }
        // Forced, the doubt still goes on record where a script's log keeps it.
        if (force) session.warn("Warning: " + q.text);
        return force;
    });
    // A doubt about the board that --force carried past at connect time goes
    // into the journal with the first write.
    for (const std::string& text : session.forced_at_connect())
        writer.note_forced({WriteRisk::other_chip, text, {}});
}

}  // namespace lumaro::cli
