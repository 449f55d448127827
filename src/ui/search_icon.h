#pragma once
// A search box whose magnifier starts the search when clicked. GTK's native
// search entry draws the magnifier as an inactive icon, so a click on it
// does nothing unless the icon is made active.
class wxSearchCtrl;

namespace lumaro {

void make_search_icon_clickable(wxSearchCtrl* box);

}  // namespace lumaro
