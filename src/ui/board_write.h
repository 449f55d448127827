#pragma once
// The pages' side of a register write: send it through the program's writer
// (read back, compared, journalled) and word the warning of one that did not
// take, in the page's language.
#include <string>
#include <vector>

#include <wx/string.h>

#include "device/board_writer.h"
#include "model/ppr_iomux.h"

namespace lumaro {

// Sends the write through writer; without one, sends it unchecked and
// unjournalled. Throws as BoardWriter::write does.
WriteOutcome send_write(BoardWriter* writer, Device& device, const WriteIntent& intent);

// "The board did not take the write: GPIO1B_IOMUX_SEL_L should hold 0x1 in
// the written bits but holds 0x0".
wxString write_warning(int lang, const WriteIntent& intent, const WriteOutcome& outcome);

// The writes that select a function: its field in reg, then the companion
// field in reg + "2", each read back with its write-enable bits. The warning
// of each one the board did not take is added to warnings. One outcome per
// write; throws as send_write does.
std::vector<WriteOutcome> send_mux_writes(BoardWriter* writer, Device& device, const std::vector<RegisterWrite>& writes,
                                          const std::string& reg, const std::string& page, const std::string& what,
                                          int lang, std::vector<wxString>& warnings);

// The warnings of one command, one per line.
wxString join_lines(const std::vector<wxString>& lines);

}  // namespace lumaro
