// Connecting and disconnecting the board.
#include "device/device.h"
#include "model/log.h"
#include "shell/main_frame.h"

namespace lumaro {

void MainFrame::OnConnectDevice(wxCommandEvent&) {}

void MainFrame::OnDisconnectDevice(wxCommandEvent&) {}

}  // namespace lumaro
