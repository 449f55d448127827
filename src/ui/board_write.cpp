/*
 * Carries register writes from a page to the board and puts the questions and results into words
 * for the user. For a re-mux, confirm_page_remux does the checking and send_mux_writes the
 * sending; neither calls the other, so the caller has to ask first and stop on false. Writes that
 * did not take come back as warning texts, which join_lines can merge into one message.
 */
#include "ui/board_write.h"

#include <fmt/format.h>
#include <wx/msgdlg.h>

#include "device/claim_check.h"
#include "model/ascii.h"
#include "model/write_check.h"
#include "ui/ui_text.h"
#include "ui/user_event.h"

namespace lumaro {

namespace {

// The placeholders are filled by position with the register, the expected value and the value
// read, so a translation must keep that order.
constexpr TextPair MSG_WRITE_NOT_TAKEN{
    "The board did not take the write: {} should hold {} in the written bits but holds {}",
    "板子未接受写入:{} 的写入位应为 {},实际为 {}"};

constexpr TextPair STR_WRITE_ANYWAY{"Write anyway", "仍然写入"};
constexpr TextPair STR_REMUX_ANYWAY{"Change it anyway", "仍然更改"};
constexpr TextPair STR_WRITE_WITHOUT_JOURNAL{"Write without journal", "不记日志写入"};
constexpr TextPair STR_CANCEL{"Cancel", "取消"};

}  // namespace

bool ask_before_write(wxWindow* parent, int lang, const WriteQuestion& question) {
    const TextPair& yes = question.risk == WriteRisk::no_journal    ? STR_WRITE_WITHOUT_JOURNAL
                          : question.risk == WriteRisk::claimed_pin ? STR_REMUX_ANYWAY
                                                                    : STR_WRITE_ANYWAY;
    // The Chinese text is used when there is one; otherwise the question falls back to the other
    // text.
    const std::string& text = lang == 1 && !question.text_cn.empty() ? question.text_cn : question.text;
    // No is the default button, so a careless Enter does not write.
    wxMessageDialog dialog(parent, wxString::FromUTF8(shown_text(text)), "Lumaro", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    dialog.SetYesNoLabels(tr(yes, lang), tr(STR_CANCEL, lang));
    return dialog.ShowModal() == wxID_YES;
}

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
        // The bits to compare on read-back are derived from the word itself through enabled_bits.
        const WriteIntent intent{write.address, write.word, enabled_bits(write.word), write.reg, page, what};
        outcomes.push_back(send_write(writer, device, intent));
        // A write that did not take adds a warning and the loop goes on to the next. If send_write
        // throws, the outcomes so far are lost, but warnings already added stay with the caller.
        if (!outcomes.back().taken()) warnings.push_back(write_warning(lang, intent, outcomes.back()));
    }
    return outcomes;
}

wxString join_lines(const std::vector<wxString>& lines) {
    wxString text;
    // The newline goes before a line once there is text, so "a" and "b" give "a\nb" with none at
    // the end, and no lines give an empty string.
    for (const wxString& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

bool confirm_page_remux(wxWindow* page, int lang, Device& device, const BoardWriter& writer, const SignalDS& signals,
                        const IomuxIndex& iomux, const std::vector<RegisterWrite>& writes, const wxString& not_written) {
    try {
        const RemuxCheck check = confirm_remux(device, writer, signals, iomux, writes);
        if (!check.note.empty()) post_print_lines(page, {lang == 1 ? check.note_cn : check.note});
    } catch (const WriteRefused&) {
        post_print_lines(page, {not_written.utf8_string()});
        return false;
    }
    return true;
}

}  // namespace lumaro
