// View > Language through the keyboard: the choice goes into config.json and
// the next window comes up in that language.
#include <string>

#include <wx/menu.h>
#include <wx/uiaction.h>

#include "gui/gui_support.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

class LanguageMenu : public FrameFixture {
protected:
    wxMenuItem* Item(int id) const { return _frame->GetMenuBar()->FindItem(id); }
};

}  // namespace

TEST_F(LanguageMenu, ChoosingChineseTakesEffectAtTheNextStart) {
    Open(default_config("eng"));
    EXPECT_TRUE(Item(MENU_VIEW_LANGUAGE_ENG)->IsChecked());
    EXPECT_EQ(from_wx(Item(MENU_VIEW_LANGUAGE_ENG)->GetItemLabelText()), "English");
    EXPECT_EQ(from_wx(Item(MENU_VIEW_LANGUAGE_CN)->GetItemLabelText()), "中文");
    EXPECT_EQ(from_wx(Item(MENU_VIEW_LANGUAGE_CN)->GetHelp()), "Takes effect the next time Lumaro starts");

    // F10 opens the menu bar; View is the fourth menu, Language its last item.
    wxTEST_DIALOG(
        {
            _frame->Raise();
            _frame->SetFocus();
            pump();
            wxUIActionSimulator keys;
            keys.Char(WXK_F10);
            pump(200);
            for (int i = 0; i < 3; ++i) {
                keys.Char(WXK_RIGHT);
                pump(100);
            }
            keys.Char(WXK_UP);
            pump(100);
            keys.Char(WXK_RIGHT);
            pump(200);
            keys.Char(WXK_DOWN);
            pump(100);
            keys.Char(WXK_RETURN);
            for (int i = 0; i < 300 && _dir->ReadConfig().value("LANGUAGE", "") != "cn"; ++i) pump(10);
        },
        expect_info("The language takes effect the next time Lumaro starts"));
    EXPECT_EQ(_dir->ReadConfig().value("LANGUAGE", ""), "cn");
    EXPECT_TRUE(Item(MENU_VIEW_LANGUAGE_CN)->IsChecked());
    // This window keeps its language.
    EXPECT_EQ(from_wx(_frame->GetMenuBar()->GetMenuLabelText(3)), "View");
    EXPECT_EQ(_dir->ReadConfig().begin().key(), "APP_VERSION");

    // The next start, as the program starts: a new window on the same folder.
    _frame->Unbind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, _frame);
    _frame->Destroy();
    pump();
    _frame = new MainFrame(nullptr, _dir->path());
    _frame->Show();
    pump();
    EXPECT_EQ(from_wx(_frame->GetMenuBar()->GetMenuLabelText(3)), "视图");
    EXPECT_EQ(from_wx(Item(MENU_VIEW_LANGUAGE_CN)->GetHelp()), "下次启动Lumaro时生效");
    EXPECT_TRUE(Item(MENU_VIEW_LANGUAGE_CN)->IsChecked());
    save_screenshot(_frame, "language_chinese_next_start.png");
}
