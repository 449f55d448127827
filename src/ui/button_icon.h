// Icons of the pages' tool buttons, taken from the program's icon folder.
#pragma once

#include <filesystem>

#include <wx/anybutton.h>
#include <wx/string.h>

namespace lumaro {

// Gives the button the PNG image and the tool tip; a missing or unreadable
// image leaves the button without one rather than stopping the page.
void set_button_icon(wxAnyButton* button, const std::filesystem::path& file, const wxString& tip);

}  // namespace lumaro
