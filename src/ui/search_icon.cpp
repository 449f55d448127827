#include "ui/search_icon.h"

#include <wx/srchctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace lumaro {

#ifdef __WXGTK__
namespace {

extern "C" void on_icon_press(GtkEntry*, GtkEntryIconPosition position, GdkEvent*, gpointer data) {
    if (position != GTK_ENTRY_ICON_PRIMARY) return;
    auto* box = static_cast<wxSearchCtrl*>(data);
    // Same event as Enter in the box, so one handler serves both.
    wxCommandEvent event(wxEVT_SEARCH, box->GetId());
    event.SetEventObject(box);
    event.SetString(box->GetValue());
    box->ProcessWindowEvent(event);
}

}  // namespace
#endif

void make_search_icon_clickable(wxSearchCtrl* box) {
#ifdef __WXGTK__
    // The box's own widget is the entry; a box with a menu already uses the
    // icon for that menu.
    if (box->GetMenu()) return;
    auto* entry = GTK_ENTRY(box->GetHandle());
    gtk_entry_set_icon_sensitive(entry, GTK_ENTRY_ICON_PRIMARY, TRUE);
    gtk_entry_set_icon_activatable(entry, GTK_ENTRY_ICON_PRIMARY, TRUE);
    g_signal_connect(entry, "icon-press", G_CALLBACK(on_icon_press), box);
#else
    (void)box;  // the other toolkits' search button already sends the event
#endif
}

}  // namespace lumaro
