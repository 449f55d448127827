#pragma once
// Every text the user sees is a pair (English, Chinese); a window picks one
// index at construction and never switches.
#include <string>

#include <wx/string.h>
#include <wx/window.h>

namespace lumaro {

struct TextPair {
    const char* eng;
    const char* cn;
};

// 1 for "cn" exactly, 0 for anything else.
inline int language_index(const std::string& language) { return language == "cn" ? 1 : 0; }

// The chosen half of a pair, as a wx string (the texts are UTF-8).
inline wxString tr(const TextPair& t, int lang) { return wxString::FromUTF8(lang == 1 ? t.cn : t.eng); }

inline wxString to_wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
inline std::string from_wx(const wxString& s) { return std::string(s.utf8_str()); }

// The text with its "{}" place filled in, as the texts of both languages mark it.
inline wxString fill_in(wxString text, const wxString& value) {
    text.Replace("{}", value);
    return text;
}

// Message boxes with the fixed icons: error and information with OK, warning
// with Yes and No (true for Yes).
void show_error(wxWindow* parent, const wxString& message);
// The same, with the cause (the board's or the system's own words) shown
// below the fixed message.
void show_error(wxWindow* parent, const wxString& message, const std::string& detail);
void show_info(wxWindow* parent, const wxString& message);
// A warning with OK only: something the user must know, with nothing to choose.
void show_warning(wxWindow* parent, const wxString& message);
bool ask_yes_no(wxWindow* parent, const wxString& message);

// Chooses the language once, for a page or dialog.
class LanguageChoice {
public:
    explicit LanguageChoice(const std::string& language) : _lang(language_index(language)) {}
    wxString T(const TextPair& t) const { return tr(t, _lang); }
    int lang() const { return _lang; }

private:
    int _lang;
};

}  // namespace lumaro
