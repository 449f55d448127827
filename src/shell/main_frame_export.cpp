// Function menu: exporting the GPIO settings workbook.
#include "shell/main_frame.h"

namespace lumaro {

void MainFrame::OnExportGpioXls(wxCommandEvent&) {}

}  // namespace lumaro
