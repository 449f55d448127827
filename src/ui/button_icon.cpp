#include "ui/button_icon.h"

#include <system_error>

#include <wx/bitmap.h>

namespace lumaro {

void set_button_icon(wxAnyButton* button, const std::filesystem::path& file, const wxString& tip) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        wxBitmap bitmap(file.native(), wxBITMAP_TYPE_PNG);
        if (bitmap.IsOk()) button->SetBitmap(bitmap);
    }
    button->SetToolTip(tip);
}

}  // namespace lumaro
