#pragma once
// The program's own command event: pages send lists of lines to the main
// window, which puts them at the top of the Output page. A page posts it to
// itself; as a command event it travels up the parents to whichever window
// binds it, so no page needs to know where it sits.
#include <string>
#include <vector>

#include <wx/event.h>

namespace lumaro {

enum UserCmd { CMD_PRINT_IOMUX_CMD = 9, CMD_MARK_VSEL_GPIOS = 10, CMD_DOMAIN_VSEL_SET = 11 };

class UserEvent : public wxCommandEvent {
public:
    UserEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
    UserEvent(const UserEvent&) = default;
    wxEvent* Clone() const override { return new UserEvent(*this); }

    int cmd = 0;
    std::vector<std::string> param;
};

wxDECLARE_EVENT(EVT_USER, UserEvent);

// A window id no other window or menu item uses, taken once at start.
int ID_USER_CMD();

// Queues a CMD_PRINT_IOMUX_CMD event with the lines to the handler (a page
// gives itself; the main window handles it on the way up).
void post_print_lines(wxEvtHandler* target, std::vector<std::string> lines);

// Queues a CMD_MARK_VSEL_GPIOS event: the GPIOs whose IO domain is set to a
// voltage its supply does not give (none: every mark goes).
void post_marked_gpios(wxEvtHandler* target, std::vector<std::string> gpios);

// Queues a CMD_DOMAIN_VSEL_SET event: an IO domain's voltage select was just
// written (param: the domain, then the voltage as the Vsel cells show it).
void post_domain_vsel(wxEvtHandler* target, const std::string& domain, const std::string& vsel);

}  // namespace lumaro
