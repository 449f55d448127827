// Icons of the pages' tool buttons, taken from the program's icon folder.
#pragma once

#include <filesystem>

#include <wx/anybutton.h>
#include <wx/image.h>
#include <wx/string.h>

namespace lumaro {

// An image file of the program's (a PNG, the window's ICO), read by its
// path's own bytes: a program folder whose name is not UTF-8 (or not in the
// locale's encoding) must not turn the path into an empty one on the way to
// the toolkit. Not ok when the file is missing or unreadable; nothing is
// said then (no log window pops up): the caller shows a neutral image.
wxImage load_image_file(const std::filesystem::path& file, wxBitmapType type);

// Gives the button the PNG image and the tool tip; a missing or unreadable
// image leaves the button without one rather than stopping the page.
void set_button_icon(wxAnyButton* button, const std::filesystem::path& file, const wxString& tip);

}  // namespace lumaro
