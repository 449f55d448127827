#pragma once
// The settings file config.json: read once at start, written once at close.
// Keys the program does not use are carried along in their place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/json.h"

namespace lumaro {

struct Settings {
    // The whole object as read; none when the file is missing or not a JSON
    // object.
    std::optional<Json> configs;
    // The file exists but could not be read as a JSON object: it is left as
    // it is at close, so the user can repair it.
    bool unreadable = false;

    std::string app_version = "v1.0";
    std::string language = "eng";
    // "RECENT_FILES" when it is an object (read only when the keys before it
    // are present); null otherwise.
    Json recent_files;
    // Both "APP_VERSION" and "LANGUAGE" were present: chip files are loaded.
    bool complete = false;

    bool chinese() const { return language == "cn"; }
    bool log_to_file() const;
    // "DEVICE" upper-cased is "OPENOCD".
    bool device_openocd() const;
    // "DATA_KEY": the key of the chip description files; empty when absent.
    std::string data_key() const;
    // "ADB_SERIAL": the board chosen last time several were attached; empty
    // when absent.
    std::string adb_serial() const;
    // Remembers the chosen board in the settings written at close.
    void set_adb_serial(const std::string& serial);
    // Sets "LANGUAGE" for the next start; `language` (this run's) stays.
    void set_next_language(const std::string& next);
    // "VERIFY_WRITES": every register write is read back and compared; true
    // when absent. Off for boards where a read has side effects.
    bool verify_writes() const;
    // "OPENOCD_CONFIG": a stock OpenOCD configuration file (absolute or
    // relative to the program directory); empty when absent: the bundled
    // debugger server is used then.
    std::string openocd_config() const;
};

Settings read_settings(const std::filesystem::path& config_path);
// The settings from the file's bytes, as read_settings takes them.
Settings settings_from_text(std::string_view text);

// The settings text as written: four-blank indent, ASCII escapes, no final
// line break. Bytes that are not UTF-8 (a path of a folder named in another
// encoding) are written as U+FFFD.
std::string settings_text(const Json& configs);

// Writes the settings whole, as they are now. When the file existed but was
// unreadable nothing is written (false, *why left empty: that was said when
// it was read). False on any failure, with the reason in *why when given;
// never throws.
bool write_settings(const std::filesystem::path& config_path, Settings& settings, std::string* why = nullptr) noexcept;

// Sets "RECENT_FILES" and "DEVICE" (in place when present, appended when not)
// and writes the file whole. When the file existed but was unreadable nothing
// is written; when it was missing it is created. False on any failure; it
// never throws, since it runs while the window closes.
bool write_settings_at_close(const std::filesystem::path& config_path, Settings& settings,
                             const Json& recent_files, bool openocd, std::string* why = nullptr) noexcept;

// Removes what writes of ours that were cut short left beside the settings
// file: "config.json.tmp-<process>" of processes that no longer run.
void remove_stale_settings_temporaries(const std::filesystem::path& config_path);

}  // namespace lumaro
