// config.json: read at start, every value the program takes from it, and
// the text written back at close.
#include <cstdint>
#include <string>

#include "model/recent.h"
#include "model/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    lumaro::Settings settings = lumaro::settings_from_text(text);
    (void)settings.log_to_file();
    (void)settings.device_openocd();
    (void)settings.data_key();
    (void)settings.openocd_config();
    lumaro::RecentMgr recent(1000, 10);
    recent.extend(settings.recent_files);
    recent.filterdata();
    if (settings.configs) {
        lumaro::Json& c = *settings.configs;
        c["RECENT_FILES"] = recent.DictData();
        c["DEVICE"] = "ADB";
        (void)lumaro::settings_text(c);
    }
    return 0;
}
