#pragma once
// The pages' side of a register write: send it through the program's writer
// (read back, compared, journalled) and word the warning of one that did not
// take, in the page's language.
#include <string>
#include <vector>

#include <wx/string.h>

#include "device/board_writer.h"
#include "model/ppr_iomux.h"

class wxWindow;

namespace lumaro {
class SignalDS;
}

namespace lumaro {

// "The board did not take the write: GPIO1B_IOMUX_SEL_L should hold 0x1 in
// the written bits but holds 0x0".
wxString write_warning(int lang, const WriteIntent& intent, const WriteOutcome& outcome);

// The writes that select a function: its field, then the companion field
// when there is one, each read back with its write-enable bits and named by
// the register it goes to. The warning of each one the board did not take is
// added to warnings. One outcome per write; throws as send_write does.
std::vector<WriteOutcome> send_mux_writes(BoardWriter* writer, Device& device, const std::vector<RegisterWrite>& writes,
                                          const std::string& page, const std::string& what, int lang,
                                          std::vector<wxString>& warnings);

// The kernel-claims guard before a page's re-mux: its note goes to the
// Output page, and a question answered no puts not_written there instead.
// False: do not write.
bool confirm_page_remux(wxWindow* page, int lang, Device& device, const BoardWriter& writer, const SignalDS& signals,
                        const IomuxIndex& iomux, const std::vector<RegisterWrite>& writes, const wxString& not_written);

// Asks the user a write's question: the question's text, a yes button that
// says what it does ("Write anyway"), and Cancel. True: go ahead.
bool ask_before_write(wxWindow* parent, int lang, const WriteQuestion& question);

// The warnings of one command, one per line.
wxString join_lines(const std::vector<wxString>& lines);

}  // namespace lumaro
