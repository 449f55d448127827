#include "ui/user_event.h"

#include <wx/window.h>

namespace lumaro {

wxDEFINE_EVENT(EVT_USER, UserEvent);

int ID_USER_CMD() {
    static const int id = wxWindow::NewControlId();
    return id;
}

void post_print_lines(wxEvtHandler* target, std::vector<std::string> lines) {
    if (!target) return;
    auto* event = new UserEvent(EVT_USER, ID_USER_CMD());
    event->cmd = CMD_PRINT_IOMUX_CMD;
    event->param = std::move(lines);
    wxQueueEvent(target, event);
}

}  // namespace lumaro
