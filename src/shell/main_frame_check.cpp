// Function menu: checking the mode select of every ticked peripheral.
#include "shell/main_frame.h"

namespace lumaro {

void MainFrame::OnPrintModeSelect(wxCommandEvent&) {}

}  // namespace lumaro
