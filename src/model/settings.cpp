/*
 * Reads, queries and writes the settings around one JSON object, configs, which is kept whole so
 * that unknown keys survive a save. Reading copies the version, language and recent files into
 * fields of their own; the getters look in configs at each call and fall back to a default when a
 * key is absent. The unreadable flag set while reading stops both write functions, so a file that
 * failed to parse is not overwritten.
 */
#include "model/settings.h"

#include <algorithm>
#include <cctype>

#include "model/chip_file.h"
#include "model/json_reader.h"
#include "model/log.h"

namespace lumaro {

namespace {

// Zero, null and empty text, arrays or objects count as false. Text is judged only by being empty,
// so "false" and "0" are true.
bool truthy(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<long long>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return false;
}

// The pointer leads into configs and holds only while that object is unchanged. A key whose value
// is JSON null still gives a pointer, not nullptr.
const Json* member(const std::optional<Json>& configs, const char* key) {
    if (!configs) return nullptr;
    auto it = configs->find(key);
    return it == configs->end() ? nullptr : &*it;
}

// A text member as it is; any other value as its JSON text.
std::string text_of(const Json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool Settings::log_to_file() const {
    const Json* v = member(configs, "LOG");
    return v && truthy(*v);
}

bool Settings::device_openocd() const {
    const Json* v = member(configs, "DEVICE");
    if (!v || !v->is_string()) return false;
    std::string s = v->get<std::string>();
    // The character is taken as unsigned because std::toupper is undefined for negative values
    // other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s == "OPENOCD";
}

std::string Settings::data_key() const {
    const Json* v = member(configs, "DATA_KEY");
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::string Settings::adb_serial() const {
    const Json* v = member(configs, "ADB_SERIAL");
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

void Settings::set_adb_serial(const std::string& serial) {
    // With no settings file there is no object yet, so one is made to hold the choice. After an
    // unreadable file the choice lasts for this run but is not written.
    if (!configs) configs = Json::object();
    (*configs)["ADB_SERIAL"] = serial;
}

void Settings::set_next_language(const std::string& next) {
    if (!configs) configs = Json::object();
    (*configs)["LANGUAGE"] = next;
}

bool Settings::verify_writes() const {
    const Json* v = member(configs, "VERIFY_WRITES");
    // Absent means on; a present false, 0, null or empty text turns it off.
    return !v || truthy(*v);
}

std::string Settings::openocd_config() const {
    const Json* v = member(configs, "OPENOCD_CONFIG");
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

Settings read_settings(const std::filesystem::path& config_path) {
    std::error_code ec;
    // The error_code form reports failure without throwing. A missing file gives the defaults with
    // unreadable still false, so a later write can create it.
    if (!std::filesystem::exists(config_path, ec)) return {};
    auto bytes = read_file_bytes(config_path);
    if (!bytes) {
        Settings s;
        s.unreadable = true;
        return s;
    }
    return settings_from_text(*bytes);
}

Settings settings_from_text(std::string_view text) {
    Settings s;
    std::optional<Json> doc = read_ordered_json(text);
    if (!doc || !doc->is_object()) {
        s.unreadable = true;
        return s;
    }
    // Moved in before the lookups, so their pointers lead into s.configs and the early returns
    // below still keep the whole object.
    s.configs = std::move(doc);

    // Reading stops at the first missing key.
    const Json* version = member(s.configs, "APP_VERSION");
    // A file with "LANGUAGE" but no "APP_VERSION" therefore keeps the default language and stays
    // incomplete.
    if (!version) return s;
    s.app_version = text_of(*version);
    const Json* language = member(s.configs, "LANGUAGE");
    if (!language) return s;
    s.language = text_of(*language);
    s.complete = true;
    const Json* recent = member(s.configs, "RECENT_FILES");
    if (recent && recent->is_object()) s.recent_files = *recent;
    return s;
}

std::string settings_text(const Json& configs) {
    // The replace handler matters here: the default one throws on bytes that are not UTF-8, and
    // the save would fail.
    return configs.dump(4, ' ', true, Json::error_handler_t::replace);
}

bool write_settings(const std::filesystem::path& config_path, Settings& settings, std::string* why) noexcept {
    try {
        if (settings.unreadable) return false;
        if (!settings.configs) settings.configs = Json::object();
        return write_file_atomically(config_path, settings_text(*settings.configs), why);
    } catch (const std::exception& e) {
        LOG_DEBUG("settings not written: {}", e.what());
        if (why) *why = e.what();
        return false;
    }
}

bool write_settings_at_close(const std::filesystem::path& config_path, Settings& settings,
                             const Json& recent_files, bool openocd, std::string* why) noexcept {
    try {
        if (settings.unreadable) return false;
        if (!settings.configs) settings.configs = Json::object();
        Json& c = *settings.configs;
        // These changes stay in settings even when the write below fails.
        c["RECENT_FILES"] = recent_files;
        c["DEVICE"] = openocd ? "OpenOCD" : "ADB";
        // write_settings fills *why for its own failures; the handler below covers what is thrown
        // while the members are being set.
        return write_settings(config_path, settings, why);
    } catch (const std::exception& e) {
        LOG_DEBUG("settings not written: {}", e.what());
        if (why) *why = e.what();
        return false;
    }
}

void remove_stale_settings_temporaries(const std::filesystem::path& config_path) {
    remove_stale_temporaries(config_path.parent_path(), temporary_prefix(config_path));
}

}  // namespace lumaro
