#include "ui/button_icon.h"

#include <wx/bitmap.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "model/chip_file.h"

namespace lumaro {

namespace {

// An icon is a few kilobytes; anything near this is no icon of ours.
constexpr std::size_t kMaxImageBytes = std::size_t{4} << 20;

}  // namespace

wxImage load_image_file(const std::filesystem::path& file, wxBitmapType type) {
    const std::optional<std::string> bytes = read_file_bytes(file, nullptr, kMaxImageBytes);
    if (!bytes) return {};
    wxMemoryInputStream stream(bytes->data(), bytes->size());
    wxLogNull quiet;  // a broken file: the caller's neutral image, no log window
    wxImage image;
    if (!image.LoadFile(stream, type)) return {};
    return image;
}

void set_button_icon(wxAnyButton* button, const std::filesystem::path& file, const wxString& tip) {
    if (const wxImage image = load_image_file(file, wxBITMAP_TYPE_PNG); image.IsOk()) button->SetBitmap(wxBitmap(image));
    button->SetToolTip(tip);
}

}  // namespace lumaro
