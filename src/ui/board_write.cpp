#include "ui/board_write.h"

#include <fmt/format.h>

#include "model/ascii.h"
#include "model/write_check.h"
#include "ui/ui_text.h"

namespace lumaro {

namespace {

constexpr TextPair MSG_WRITE_NOT_TAKEN{
    "The board did not take the write: {} should hold {} in the written bits but holds {}",
    "板子未接受写入:{} 的写入位应为 {},实际为 {}"};

}  // namespace

wxString write_warning(int lang, const WriteIntent& intent, const WriteOutcome& outcome) {
    const std::string text = fill_in_order(from_wx(tr(MSG_WRITE_NOT_TAKEN, lang)),
                                           {register_label(intent), fmt::format("0x{:x}", outcome.check.expected),
                                            fmt::format("0x{:x}", outcome.check.read)});
    return to_wx(text);
}

std::vector<WriteOutcome> send_mux_writes(BoardWriter* writer, Device& device, const std::vector<RegisterWrite>& writes,
                                          const std::string& page, const std::string& what, int lang,
                                          std::vector<wxString>& warnings) {
    std::vector<WriteOutcome> outcomes;
    for (const RegisterWrite& write : writes) {
        const WriteIntent intent{write.address, write.word, enabled_bits(write.word), write.reg, page, what};
        outcomes.push_back(send_write(writer, device, intent));
        if (!outcomes.back().taken()) warnings.push_back(write_warning(lang, intent, outcomes.back()));
    }
    return outcomes;
}

wxString join_lines(const std::vector<wxString>& lines) {
    wxString text;
    for (const wxString& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace lumaro
