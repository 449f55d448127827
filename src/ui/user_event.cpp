/*
 * Builds command events on the heap and queues them, so the receiver runs later from the event
 * loop and not inside the sender's call.
 */
#include "ui/user_event.h"

#include <wx/window.h>

namespace lumaro {

wxDEFINE_EVENT(EVT_USER, UserEvent);

int ID_USER_CMD() {
    static const int id = wxWindow::NewControlId();
    return id;
}

namespace {

void post(wxEvtHandler* target, int cmd, std::vector<std::string> param) {
    if (!target) return;
    auto* event = new UserEvent(EVT_USER, ID_USER_CMD());
    event->cmd = cmd;
    event->param = std::move(param);
    // wxQueueEvent takes ownership of the event, so it must not be touched or deleted after this
    // line.
    wxQueueEvent(target, event);
}

}  // namespace

void post_print_lines(wxEvtHandler* target, std::vector<std::string> lines) {
    post(target, CMD_PRINT_IOMUX_CMD, std::move(lines));
}

void post_marked_gpios(wxEvtHandler* target, std::vector<std::string> gpios) {
    post(target, CMD_MARK_VSEL_GPIOS, std::move(gpios));
}

void post_domain_vsel(wxEvtHandler* target, const std::string& domain, const std::string& vsel) {
    post(target, CMD_DOMAIN_VSEL_SET, {domain, vsel});
}

}  // namespace lumaro
