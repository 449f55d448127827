// View menu: the language the next start uses. The window's texts are chosen
// once at start-up, so a choice only goes into config.json.
#include <wx/menu.h>

#include "shell/main_frame.h"

namespace lumaro {

const TextPair MENU_VIEW_LANGUAGE_TEXT{"Language", "语言"};

namespace {

constexpr TextPair STR_LANGUAGE_ENG{"English", "English"};
constexpr TextPair STR_LANGUAGE_CN{"中文", "中文"};
constexpr TextPair HELP_LANGUAGE{"Takes effect the next time Lumaro starts", "下次启动Lumaro时生效"};
constexpr TextPair MSG_LANGUAGE_NEXT_START{"The language takes effect the next time Lumaro starts",
                                           "语言将在下次启动Lumaro时生效"};
constexpr TextPair ERR_LANGUAGE_NOT_SAVED{"The language could not be saved in config.json",
                                          "无法将语言保存到config.json"};

}  // namespace

wxMenu* MainFrame::CreateLanguageMenu() {
    auto* menu = new wxMenu;
    menu->AppendRadioItem(MENU_VIEW_LANGUAGE_ENG, Text(STR_LANGUAGE_ENG), Text(HELP_LANGUAGE));
    menu->AppendRadioItem(MENU_VIEW_LANGUAGE_CN, Text(STR_LANGUAGE_CN), Text(HELP_LANGUAGE));
    menu->Check(_settings.chinese() ? MENU_VIEW_LANGUAGE_CN : MENU_VIEW_LANGUAGE_ENG, true);
    Bind(wxEVT_MENU, &MainFrame::OnLanguageChoice, this, MENU_VIEW_LANGUAGE_ENG, MENU_VIEW_LANGUAGE_CN);
    return menu;
}

void MainFrame::OnLanguageChoice(wxCommandEvent& event) {
    // The values the settings file holds: "cn" exactly, "eng" as its default.
    _settings.set_next_language(event.GetId() == MENU_VIEW_LANGUAGE_CN ? "cn" : "eng");
    if (std::string why; !write_settings(_folders.config_file, _settings, &why)) {
        show_error(this, Text(ERR_LANGUAGE_NOT_SAVED), why);
        return;
    }
    show_info(this, Text(MSG_LANGUAGE_NEXT_START));
}

}  // namespace lumaro
