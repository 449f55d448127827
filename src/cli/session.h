#pragma once
// What every command of one run shares: the program directory, its settings,
// the chips (loaded when a command first needs one) and the way to the board.
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "device/board_writer.h"
#include "device/device.h"
#include "device/write_journal.h"
#include "model/chip_catalog.h"
#include "model/chip_file.h"
#include "model/chip_identity.h"
#include "model/json_fwd.h"

#include "model/settings.h"
#include "model/user_dirs.h"

namespace lumaro {
class OpenChip;
}

namespace lumaro::cli {

class Session {
public:
    // Reads the settings and starts the log as the window does, except that
    // without "LOG" nothing is logged: standard error carries our messages.
    explicit Session(const Options& options);

    const std::filesystem::path& program_dir() const { return _program_dir; }
    // Where the settings, the logs and the temporaries are: the program
    // directory, or the user's folders when it is read-only.
    const ProgramFolders& folders() const { return _folders; }
    DeviceType device_type() const { return _device_type; }
    // "VERIFY_WRITES" of the settings: writes are read back and compared.
    bool verify_writes() const { return _settings.verify_writes(); }
    // "APP_VERSION" of the settings, as the window's title shows it.
    const std::string& app_version() const { return _settings.app_version; }

    // The chips, as the window lists them: none unless the settings have both
    // APP_VERSION and LANGUAGE. Only the file of a chip asked for is read whole.
    const ChipCatalog& chips();
    // Throws Failure when there is no chip of that name, or it cannot be opened.
    const ChipValue& chip(const std::string& name);
    // The chip opened as the window opens it; throws Failure as the window
    // reports it ("Failed to open project" with the reason).
    std::unique_ptr<OpenChip> open_chip(const std::string& name);

    // The board, connected (and halted, through OpenOCD). chip names the
    // debugger target. Throws Failure with the window's message. With a chip
    // whose description says how to recognise it, the board is checked: a
    // board of another chip refuses a writing command (unless --force) and
    // gets a warning line on the error stream otherwise.
    std::unique_ptr<Device> connect(const std::string& chip);

    // Where warning and note lines go (the run's error stream); none: nowhere.
    // The notices about folders passed over at start go there at once.
    void set_warnings(std::ostream* warnings);
    void warn(const std::string& line) const;
    // The command found what it checks for (a changed pad, a mismatch): the
    // run ends with kExitDifferences unless it failed.
    void found_differences() { _differences = true; }
    bool differences() const { return _differences; }
    // The board connected last, as the journal names it; empty before.
    const std::string& board_name() const { return _board_name; }
    // The board as the records of a read keep it: its name, the identity
    // verdict for the chip ("match", "mismatch", "unknown", or "unchecked"
    // for a description that says nothing about its boards), what the board
    // said, and the problem's text.
    Json board_json() const;
    // The doubts about the board that --force carried past at connect time.
    const std::vector<std::string>& forced_at_connect() const { return _forced; }
    // Disconnects; a board slow to end its shell gets a few more tries, so
    // that a write still on its way is not cut off with the shell. The
    // failure's text, or empty.
    static std::string disconnect(Device& device);
    // The same after writes the board took (and the journal holds): a
    // failure to let go of the board no longer changes what was written, so
    // it is a warning line, never the command's failure.
    void disconnect_after_writes(Device& device) const;

private:
    bool _differences = false;
    ProgramFolders _folders;
    std::filesystem::path _program_dir;
    Settings _settings;
    DeviceType _device_type;
    std::string _serial;
    std::optional<uint16_t> _ocd_port;
    std::optional<ChipCatalog> _chips;
    bool _writing = false;  // the command writes to the board
    bool _force = false;
    std::ostream* _warnings = nullptr;
    std::string _board_name;
    std::optional<IdentityCheck> _identity;
    std::vector<std::string> _forced;
};

// The journal and the writer of one writing command, made after connecting:
// the entries name the board. The questions a write raises are answered from
// the command line: --no-journal for the journal (a warning line on standard
// error then says that the writes go unjournalled), --force for the rest.
struct CommandWriter {
    CommandWriter(const Options& options, const Session& session, bool verify);
    CommandWriter(const CommandWriter&) = delete;
    CommandWriter& operator=(const CommandWriter&) = delete;

    WriteJournal journal;
    BoardWriter writer;
};

}  // namespace lumaro::cli
