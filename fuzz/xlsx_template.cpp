// The workbook template: read whole, its active sheet edited as the GPIO
// export edits it.
#include <cstdint>
#include <string>

#include "xlsx/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        lumaro::Workbook book = lumaro::Workbook::from_bytes(bytes, "template.xlsx");
        lumaro::Worksheet& sheet = book.active_sheet();
        sheet.set_text(2, 1, "gpio0a0");
        sheet.set_format(2, 1, {lumaro::HorizontalAlign::center, lumaro::VerticalAlign::center,
                                lumaro::border_left | lumaro::border_bottom});
        sheet.merge(2, 2, 3, 2);
    } catch (const lumaro::XlsxError&) {
    }
    return 0;
}
