// The main window as the user meets it: menus, tools, enabling, views, the
// Output page and the wait dialog.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include <wx/aui/auibook.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "gui/gui_support.h"
#include "pages/pin_panel.h"
#include "ui/form/prompt_dlg_base.h"
#include "shell/output_panel.h"
#include "ui/user_event.h"
#include "ui/wait_dialog.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

// One menu entry, in the form both the live menu and the expected tables are brought to, so the
// two can be compared field by field.
struct MenuRow {
    int id;  // 0 for a separator
    std::string label;
    // A submenu is marked with wxITEM_MAX, a value no real item has, so it can't be mistaken for a
    // plain item.
    wxItemKind kind;
};

// Flattens one level of a menu, top to bottom. Entries of a submenu are not followed: "Recent
// Projects" gives a single row.
std::vector<MenuRow> menu_rows(wxMenu* menu) {
    std::vector<MenuRow> rows;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        // Separators carry a wxWidgets id of their own, so they are written as id 0 with an empty
        // label to match the tables.
        if (item->IsSeparator()) {
            rows.push_back({0, "", wxITEM_SEPARATOR});
            continue;
        }
        // GetItemLabel keeps the part after the tab, so "Open\tCtrl+O" checks the shortcut along
        // with the text.
        rows.push_back({item->GetId(), item->GetItemLabel().utf8_string(),
                        item->IsSubMenu() ? wxITEM_MAX : item->GetKind()});
    }
    return rows;
}

// Compares the count first and stops there if it differs, because the loop indexes both vectors
// with the same i. The ASSERT leaves only this function; the calling test goes on with its next
// menu.
void expect_menu(wxMenu* menu, const std::vector<MenuRow>& expected) {
    auto rows = menu_rows(menu);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].id) << "row " << i;
        EXPECT_EQ(rows[i].label, expected[i].label) << "row " << i;
        EXPECT_EQ(rows[i].kind, expected[i].kind) << "row " << i;
    }
}

class MainWindow : public FrameFixture {};

}  // namespace

// Opens the window once for each language and checks title, menus, tools and page captions against
// one table per language.
TEST_F(MainWindow, MenusInBothLanguages) {
    // items[m] holds the rows of menus[m], so both vectors must have the same length and follow
    // the order of the menu bar.
    struct Lang {
        const char* setting;
        const char* title;
        std::vector<const char*> menus;
        std::vector<std::vector<MenuRow>> items;
    } langs[] = {
        {"eng",
         "Lumaro Tool for Halvorn v9.9",
         {"Project", "Edit", "Function", "View", "Device"},
         {{{11, "Open\tCtrl+O", wxITEM_NORMAL},
           {12, "Close\tCtrl+W", wxITEM_NORMAL},
           {0, "", wxITEM_SEPARATOR},
           {13, "Recent Projects", wxITEM_MAX},
           {0, "", wxITEM_SEPARATOR},
           {15, "Save Writes as Script...", wxITEM_NORMAL},
           {19, "Export Pin State as Device Tree...", wxITEM_NORMAL},
           {0, "", wxITEM_SEPARATOR},
           {14, "Quit\tCtrl+Q", wxITEM_NORMAL}},
          {{51, "Find Pin...\tCtrl+F", wxITEM_NORMAL}},
          {{21, "Read IOmux from device", wxITEM_NORMAL},
           {22, "Check Device IOmux", wxITEM_NORMAL},
           {23, "Export GPIO XLS", wxITEM_NORMAL},
           {0, "", wxITEM_SEPARATOR},
           {24, "Save Board Snapshot...", wxITEM_NORMAL},
           {25, "Compare with Snapshot...", wxITEM_NORMAL}},
          {{31, "Pin", wxITEM_CHECK},
           {32, "IOmux", wxITEM_CHECK},
           {34, "Gpio", wxITEM_CHECK},
           {33, "IO domain", wxITEM_CHECK},
           {0, "", wxITEM_SEPARATOR},
           {35, "Output", wxITEM_CHECK},
           {0, "", wxITEM_SEPARATOR},
           {38, "Language", wxITEM_MAX}},
          {{41, "ADB Deivce", wxITEM_RADIO},
           {42, "OpenOCD Device", wxITEM_RADIO},
           {0, "", wxITEM_SEPARATOR},
           {43, "Choose Board...", wxITEM_NORMAL}}}},
        {"cn",
         "HalvornPIN调试工具 v9.9",
         {"工程", "编辑", "功能", "视图", "设备"},
         {{{11, "打开\tCtrl+O", wxITEM_NORMAL},
           {12, "关闭\tCtrl+W", wxITEM_NORMAL},
           {0, "", wxITEM_SEPARATOR},
           {13, "最近打开", wxITEM_MAX},
           {0, "", wxITEM_SEPARATOR},
           {15, "将写入保存为脚本...", wxITEM_NORMAL},
           {19, "将引脚状态导出为设备树...", wxITEM_NORMAL},
           {0, "", wxITEM_SEPARATOR},
           {14, "退出\tCtrl+Q", wxITEM_NORMAL}},
          {{51, "查找引脚...\tCtrl+F", wxITEM_NORMAL}},
          {{21, "从设备读取IOmux", wxITEM_NORMAL},
           {22, "检查设备IOmux", wxITEM_NORMAL},
           {23, "导出GPIO配置表", wxITEM_NORMAL},
           {0, "", wxITEM_SEPARATOR},
           {24, "保存板子快照...", wxITEM_NORMAL},
           {25, "与快照比较...", wxITEM_NORMAL}},
          {{31, "Pin", wxITEM_CHECK},
           {32, "IOmux", wxITEM_CHECK},
           {34, "GPIO", wxITEM_CHECK},
           {33, "IO domain", wxITEM_CHECK},
           {0, "", wxITEM_SEPARATOR},
           {35, "输出", wxITEM_CHECK},
           {0, "", wxITEM_SEPARATOR},
           {38, "语言", wxITEM_MAX}},
          {{41, "ADB设备", wxITEM_RADIO},
           {42, "OpenOCD设备", wxITEM_RADIO},
           {0, "", wxITEM_SEPARATOR},
           {43, "选择开发板...", wxITEM_NORMAL}}}},
    };
    for (const auto& lang : langs) {
        SCOPED_TRACE(lang.setting);
        Open(default_config(lang.setting));
        EXPECT_EQ(_frame->GetTitle().utf8_string(), lang.title);
        wxMenuBar* bar = _frame->GetMenuBar();
        // Must hold before the loop, which uses m to index the bar as well as both vectors.
        ASSERT_EQ(bar->GetMenuCount(), lang.menus.size());
        for (size_t m = 0; m < lang.menus.size(); ++m) {
            EXPECT_EQ(bar->GetMenuLabelText(m).utf8_string(), lang.menus[m]);
            expect_menu(bar->GetMenu(m), lang.items[m]);
        }
        // At the start each page is shown, so the five View ticks are all set.
        for (int id : {31, 32, 33, 34, 35}) EXPECT_TRUE(bar->IsChecked(id)) << id;
        EXPECT_TRUE(bar->IsChecked(MENU_DEVICE_ADB));

        // Tools: Open, Close, |, Read, Check, |, Connect, Disconnect.
        wxToolBar* tools = _frame->GetToolBar();
        // Separators become 0 here too, so groups and order of the tool-bar are checked in one
        // comparison.
        std::vector<int> ids;
        for (size_t i = 0; i < tools->GetToolsCount(); ++i) {
            auto* tool = tools->GetToolByPos(static_cast<int>(i));
            ids.push_back(tool->IsSeparator() ? 0 : tool->GetId());
        }
        EXPECT_EQ(ids, (std::vector<int>{11, 12, 0, 21, 22, 0, 61, 62}));
        EXPECT_EQ(tools->GetToolBitmapSize(), wxSize(32, 32));
        EXPECT_EQ(tools->GetToolShortHelp(61).utf8_string(), lang.setting == std::string("cn") ? "连接" : "Connect");

        // Captions follow the View labels.
        auto* nb = _frame->DebugNotebook();
        ASSERT_EQ(nb->GetPageCount(), 4u);
        // Index 2 is Gpio, as the pages stand in the order of the View menu: Pin, IOmux, Gpio, IO
        // domain.
        EXPECT_EQ(nb->GetPageText(2).utf8_string(), lang.setting == std::string("cn") ? "GPIO" : "Gpio");
        EXPECT_EQ(_frame->OutputNotebook()->GetPageText(0).utf8_string(),
                  lang.setting == std::string("cn") ? "输出" : "Output");
        EXPECT_EQ(nb->GetSelection(), 0);
        save_screenshot(_frame, lang.setting == std::string("cn") ? "main_cn.png" : "main_en.png");
        // Called by hand so that the next language starts from a fresh window. The framework calls
        // it once more after the body, so it has to bear a second call.
        TearDown();
    }
}

// A program folder whose name is not UTF-8: the tool-bar shows the images of
// icon/ (not the neutral stand-in), and no window complains of a file
// without a name.
TEST_F(MainWindow, ToolImagesLoadFromAFolderWhoseNameIsNotUtf8) {
    // The folder is made here instead of through Open, because the window must be given another
    // path than the folder's own.
    _dir = std::make_unique<ProgramDir>(default_config());
    TempDir outer;
    // The bytes 0xff and 0xfe never occur in UTF-8. The name belongs to a link to the real folder,
    // so the same files are reached by an odd path.
    const std::filesystem::path odd = outer.path() / "lumaro-\xff\xfe\xa9";
    std::filesystem::create_directory_symlink(_dir->path(), odd);
    _frame = new MainFrame(nullptr, odd);
    _frame->Show();
    pump(100);
    wxToolBar* tools = _frame->GetToolBar();
    for (const auto& [id, file] : {std::pair{11, "open_project.png"}, std::pair{61, "connect_big.png"}}) {
        SCOPED_TRACE(file);
        // The reference image is read by the plain path, which FromUTF8 can convert; with the odd
        // one the comparison itself would fail to load.
        wxImage want(wxString::FromUTF8((_dir->path() / "icon" / file).string()), wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(want.IsOk());
        // The bytes are compared exactly, so an icon of another size has to be scaled here with
        // the same quality setting as in the tool-bar.
        if (want.GetWidth() != 32 || want.GetHeight() != 32) want.Rescale(32, 32, wxIMAGE_QUALITY_HIGH);
        const wxImage shown = tools->FindById(id)->GetNormalBitmap().ConvertToImage();
        ASSERT_EQ(shown.GetSize(), want.GetSize());
        // 32 * 32 * 3 = 3072 bytes of RGB. wxImage keeps alpha in a separate block, which is not
        // compared.
        EXPECT_EQ(std::memcmp(shown.GetData(), want.GetData(), 32 * 32 * 3), 0);
    }
    // Cleans up while the link still exists: outer is destroyed at the end of the body, before the
    // framework's own TearDown.
    TearDown();
}

// Settings that cannot be saved at close (here config.json is a link, which
// the writer does not write through): the user is told why, and the file
// the link leads to keeps its bytes.
TEST_F(MainWindow, SettingsThatCannotBeSavedAtCloseAreSaidSo) {
    TempDir elsewhere;
    const std::filesystem::path real = elsewhere.path() / "config.json";
    // The rename works only within one file system, so both temporary folders must lie on the same
    // one.
    OpenWith([&](ProgramDir& dir) {
        std::filesystem::rename(dir.path() / "config.json", real);
        std::filesystem::create_symlink(real, dir.path() / "config.json");
    });
    // Read after the window has opened, so the comparison at the end covers just what closing
    // does.
    const std::string before = read_text_file(real);
    // The true forces the close, so a handler cannot veto it; the message is the user's only sign
    // that the settings were lost.
    wxTEST_DIALOG(_frame->Close(true), expect_error("The settings could not be saved").WithDetail("is a symbolic link"));
    pump();
    // The window is gone after the close, so the fixture must not keep its pointer for the
    // clean-up.
    _frame = nullptr;
    EXPECT_EQ(read_text_file(real), before);
}

// The mixed case of "oPeNoCd" shows that the setting is matched without regard to case.
TEST_F(MainWindow, DeviceSettingChoosesRadioItemAndPlacement) {
    auto config = default_config();
    config["DEVICE"] = "oPeNoCd";
    Open(config);
    EXPECT_TRUE(_frame->GetMenuBar()->IsChecked(MENU_DEVICE_OPENOCD));
    EXPECT_EQ(_frame->GetSize(), wxSize(1600, 768));
    EXPECT_EQ(_frame->GetPosition().y, 0);
}

// One table is checked three times: before a chip is opened, with it open, and after closing,
// which must bring back the first state. The test never connects to a device, so TOOL_DISCONNECT
// stays off throughout.
TEST_F(MainWindow, EnablingWithoutAndWithChip) {
    Open();
    struct Row {
        int id;
        bool no_chip;
        bool chip;
    } rows[] = {
        {MENU_PRJ_OPEN, true, false},         {MENU_PRJ_CLOSE, false, true},
        {MENU_PRJ_EXIT, true, true},          {MENU_FUN_READ_DATA, false, false},
        {MENU_FUN_PRINT_SELECTION, false, false}, {MENU_FUN_EXPORT_GPIO_XLS, false, true},
        {TOOL_CONNECT, false, true},          {TOOL_DISCONNECT, false, false},
    };
    for (const auto& r : rows) EXPECT_EQ(Enabled(r.id), r.no_chip) << "no chip, id " << r.id;
    OpenChip("HVT100");
    for (const auto& r : rows) EXPECT_EQ(Enabled(r.id), r.chip) << "chip open, id " << r.id;
    EXPECT_FALSE(Enabled(MENU_PRJ_RECENT_ID_BASE));  // the recent entry of HVT100
    Command(MENU_PRJ_CLOSE);
    for (const auto& r : rows) EXPECT_EQ(Enabled(r.id), r.no_chip) << "closed again, id " << r.id;
    // The entry is off only while its own chip is open; closing the project makes it usable again.
    EXPECT_TRUE(Enabled(MENU_PRJ_RECENT_ID_BASE));
}

// The first window: the Pin grid gets most of the height, and hiding the
// Output page gives its pane's space back.
TEST_F(MainWindow, FirstSizesAndHidingOutputGivesItsSpaceBack) {
    Open();
    OpenChip("HV2200");
    _frame->SetSize(1600, 900);
    _frame->Layout();
    pump(200);
    wxGrid* grid = _frame->PinPage()->Grid();
    // Client height divided by row height, rounded down, so a row cut off at the bottom is not
    // counted.
    auto rows_shown = [&] { return grid->GetGridWindow()->GetClientSize().y / grid->GetDefaultRowSize(); };
    EXPECT_GE(rows_shown(), 20);
    const int output_height = _frame->OutputNotebook()->GetSize().y;
    // Together with the next line this keeps the pane between an eighth and a quarter of the
    // client height: for 800 pixels, more than 100 and less than 200.
    EXPECT_GT(output_height, _frame->GetClientSize().y / 8);
    EXPECT_LT(output_height, _frame->GetClientSize().y / 4);
    save_screenshot(_frame, "first_window_1600x900.png");

    const int before = grid->GetSize().y;
    // Check only sets the tick and sends no event, so Command has to follow for the page to
    // change. A real click does both.
    _frame->GetMenuBar()->Check(MENU_VIEW_OUTPUT, false);
    Command(MENU_VIEW_OUTPUT);
    pump(200);
    EXPECT_FALSE(_frame->OutputNotebook()->IsShownOnScreen());
    // The 40 pixels allow for borders and sashes: with a grid of 500 and an Output pane of 150, at
    // least 610 is expected.
    EXPECT_GE(grid->GetSize().y, before + output_height - 40);
    save_screenshot(_frame, "output_hidden.png");

    _frame->GetMenuBar()->Check(MENU_VIEW_OUTPUT, true);
    Command(MENU_VIEW_OUTPUT);
    pump(200);
    EXPECT_TRUE(_frame->OutputNotebook()->IsShownOnScreen());
    EXPECT_NEAR(grid->GetSize().y, before, 40);
}

// Pages are hidden by being taken out of their notebook, not destroyed, so the same window objects
// must come back with their contents and in their old places.
TEST_F(MainWindow, ViewHidesAndShowsPagesInPlace) {
    Open();
    auto* nb = _frame->DebugNotebook();
    auto* out = _frame->Output();
    wxWindow* iomux = nb->GetPage(1);

    // Closing the Output tab hides it and unticks its View item.
    wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, _frame->OutputNotebook()->GetId());
    // The event is filled in as the notebook would do it and handed straight to the handler, so no
    // tab has to be clicked.
    close.SetSelection(0);
    close.SetEventObject(_frame->OutputNotebook());
    _frame->OnPageClose(close);
    // The handler has to veto: on an allowed close the notebook deletes the page, and the panel
    // with its lines would be lost. The page count of 0 below shows that the page was taken out
    // all the same.
    EXPECT_FALSE(close.IsAllowed());
    pump();
    EXPECT_FALSE(_frame->GetMenuBar()->IsChecked(MENU_VIEW_OUTPUT));
    EXPECT_EQ(_frame->OutputNotebook()->GetPageCount(), 0u);
    EXPECT_EQ(_frame->Output(), out);  // still found while hidden

    // Lines sent while hidden are there when it shows again.
    post_print_lines(_frame, {"io -4 0xfd5f8000 0xf0002"});
    pump();
    _frame->GetMenuBar()->Check(MENU_VIEW_OUTPUT, true);
    Command(MENU_VIEW_OUTPUT);
    ASSERT_EQ(_frame->OutputNotebook()->GetPageCount(), 1u);
    EXPECT_EQ(_frame->OutputNotebook()->GetPage(0), out);
    EXPECT_EQ(out->Lines(), std::vector<std::string>{"io -4 0xfd5f8000 0xf0002"});

    // Hiding IOmux and Gpio, then showing IOmux puts it back at index 1.
    for (int id : {MENU_VIEW_IOMUX, MENU_VIEW_GPIO}) {
        _frame->GetMenuBar()->Check(id, false);
        Command(id);
    }
    EXPECT_EQ(nb->GetPageCount(), 2u);
    // IOmux is hidden at this point, so 1 is the place it would take: after Pin and before IO
    // domain. A name that is no page gives -1.
    EXPECT_EQ(_frame->GetPageIndex(nb, "IOmux"), 1);
    EXPECT_EQ(_frame->GetPageIndex(nb, "Nothing"), -1);
    _frame->GetMenuBar()->Check(MENU_VIEW_IOMUX, true);
    Command(MENU_VIEW_IOMUX);
    EXPECT_EQ(nb->GetPage(1), iomux);
    // Gpio is still hidden, so IO domain follows IOmux directly and stands at 2 instead of 3.
    EXPECT_EQ(nb->GetPageText(2), "IO domain");
}

// Posted batches go in above what is there, each keeping its own line order, while AppendLine adds
// at the bottom. The second batch therefore ends up over the first, and the appended line stays
// last.
TEST_F(MainWindow, OutputBatchesGoOnTopInOrder) {
    Open();
    auto* out = _frame->Output();
    out->AppendLine("reading GRF at 0xFD5F8000");
    post_print_lines(_frame, {"first 1", "first 2"});
    post_print_lines(_frame, {"second 1", "second 2"});
    // Another command id is ignored.
    auto* other = new UserEvent(EVT_USER, ID_USER_CMD());
    other->cmd = 3;
    other->param = {"ignored"};
    // wxQueueEvent takes ownership of the event, so it is not deleted here.
    wxQueueEvent(_frame, other);
    pump();
    EXPECT_EQ(out->Lines(), (std::vector<std::string>{"second 1", "second 2", "first 1", "first 2",
                                                      "reading GRF at 0xFD5F8000"}));

    // With the view scrolled down a long report, a new batch is shown.
    for (int i = 0; i < 300; ++i) out->AppendLine("value=0x" + std::to_string(i));
    out->List()->EnsureVisible(out->Count() - 1);
    pump();
    // Makes sure the list is really scrolled; if all lines fitted, the last check would pass
    // without proving anything.
    ASSERT_GT(out->List()->GetTopItem(), 0);
    post_print_lines(_frame, {"newest"});
    pump();
    EXPECT_EQ(out->List()->GetTopItem(), 0);
}

TEST_F(MainWindow, OutputCopyAndClear) {
    Open();
    auto* out = _frame->Output();
    if (wxTheClipboard->Open()) {
        // A known text, so that a copy that should do nothing can be told from one that empties
        // the clipboard. The clipboard owns the data object from here on.
        wxTheClipboard->SetData(new wxTextDataObject("before"));
        wxTheClipboard->Close();
    }
    out->InsertTop({"line one", "line two"});
    wxCommandEvent copy(wxEVT_MENU, POPMENU_LIST_COPY);
    // Select(-1) clears the selection; other indexes add to it.
    out->Select(-1);
    out->OnCopy(copy);  // nothing selected: clipboard unchanged
    // Gives "<closed>" when the clipboard can't be opened, so that failure doesn't look like an
    // empty text.
    auto clipboard_text = [] {
        wxTextDataObject data;
        if (!wxTheClipboard->Open()) return std::string("<closed>");
        wxTheClipboard->GetData(data);
        wxTheClipboard->Close();
        return data.GetText().utf8_string();
    };
    EXPECT_EQ(clipboard_text(), "before");
    out->Select(1);
    out->OnCopy(copy);
    EXPECT_EQ(clipboard_text(), "line two\n");
    // Several lines make a report that can be pasted as it stands.
    out->InsertTop({"line zero"});
    // The selection must be cleared first, or the line chosen earlier would still count. The list
    // now holds zero, one, two, and picking 0 and 2 shows that the gap is left out.
    out->Select(-1);
    out->Select(0);
    out->Select(2);
    out->OnCopy(copy);
    EXPECT_EQ(clipboard_text(), "line zero\nline two\n");
    wxCommandEvent copy_all(wxEVT_MENU, POPMENU_LIST_COPY_ALL);
    // Rows 0 and 2 are still selected, yet all three lines are copied: this command ignores the
    // selection.
    out->OnCopyAll(copy_all);
    EXPECT_EQ(clipboard_text(), "line zero\nline one\nline two\n");

    wxCommandEvent clear(wxEVT_MENU, POPMENU_LIST_CLEAR);
    out->OnClear(clear);
    EXPECT_EQ(out->Count(), 0);
}

// The Output list's column is as wide as its longest line, however the
// lines came: one at a time, in batches, a longer one after many shorter.
TEST_F(MainWindow, OutputColumnFitsItsLongestLine) {
    Open();
    auto* out = _frame->Output();
    wxListCtrl* list = out->List();
    // Strictly wider than the text, since the list also needs some room around it; at equal width
    // the end would be cut off.
    auto shown_whole = [&](const std::string& line) { return list->GetColumnWidth(0) > list->GetTextExtent(line).x; };
    const std::string wide = "gpio4d7    get drive strength    cmd0=io -4 0x2b478244    cmd1=io -4 0x2b478248    val=3";
    const std::string wider = wide + "    exception!!!    and a reason that runs on";
    out->AppendLine("short");
    EXPECT_TRUE(shown_whole("short"));
    out->InsertTop({"gpio0a0    get pull    val=1", wide, "x"});
    EXPECT_TRUE(shown_whole(wide));
    // Forty shorter lines arrive after the wide one; the column must keep the width of the longest
    // line and not fit itself to the latest batch.
    for (int batch = 0; batch < 20; ++batch) out->InsertTop({"gpio0a0    get pull    val=1", "gpio0a1    get pull    val=2"});
    EXPECT_TRUE(shown_whole(wide));
    out->InsertTop({"y", wider});
    EXPECT_TRUE(shown_whole(wider));
    // Growing has to work for AppendLine as well as for InsertTop, so the longest line comes this
    // way.
    out->AppendLine(wider + wider);
    EXPECT_TRUE(shown_whole(wider + wider));
}

// Checks that the dialog lasts until the worker calls End, returns the worker's code, and runs
// what was posted before End first.
TEST_F(MainWindow, WaitDialogHandshake) {
    Open();
    auto* out = _frame->Output();
    // Only compared with nullptr later, to prove that the hook ran; the dialog itself must not be
    // used after the call returns.
    PromptDlg* seen = nullptr;
    g_on_wait_dialog_created = [&](PromptDlg& dlg) {
        seen = &dlg;
        EXPECT_EQ(dlg.GetSize(), wxSize(602, 142));
        EXPECT_EQ(dlg.m_msg_text->GetLabel(), "Working,please wait...");
        // Neither a close request nor Escape ends it.
        dlg.CallAfter([&dlg] {
            // CallAfter puts this off until events are being handled, when the dialog is already
            // modal. Close returns false because it is refused, and IsModal at the end shows that
            // EndModal and Escape had no effect either.
            EXPECT_FALSE(dlg.Close());
            dlg.EndModal(wxID_CANCEL);
            wxKeyEvent esc(wxEVT_CHAR_HOOK);
            esc.m_keyCode = WXK_ESCAPE;
            dlg.ProcessWindowEvent(esc);
            EXPECT_TRUE(dlg.IsModal());
        });
    };
    // Atomic because a posted callable sets it while the worker thread reads it. The callables
    // hold it by reference, which works because this function waits for the dialog to end.
    std::atomic<bool> release{false};
    int code = run_with_wait_dialog(
        "Working,please wait...",
        [&](WaitContext& ctx) {
            // The worker goes on only after one of its callables has run, which proves that posts
            // are handled while the dialog is up.
            while (!release) {
                ctx.Post([&] { release = true; });
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // i is captured by value, as the loop has moved on by the time the callable runs. End
            // follows at once, so lines still waiting would be lost if it overtook them.
            for (int i = 0; i < 50; ++i) ctx.Post([out, i] { out->AppendLine("line " + std::to_string(i)); });
            ctx.End(7);
        },
        WorkerKind::foreground);
    EXPECT_EQ(code, 7);
    EXPECT_NE(seen, nullptr);
    auto lines = out->Lines();
    ASSERT_EQ(lines.size(), 50u);  // every line posted before the end is there
    for (int i = 0; i < 50; ++i) EXPECT_EQ(lines[i], "line " + std::to_string(i));

    // A worker that finishes before the dialog shows still ends it.
    g_on_wait_dialog_created = [](PromptDlg&) { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
    // The hook's 200 ms hold the dialog back while the worker finishes, so End(-2) has to be
    // remembered until the dialog can act on it; otherwise the call would never return.
    code = run_with_wait_dialog("...", [](WaitContext& ctx) { ctx.End(-2); }, WorkerKind::background);
    EXPECT_EQ(code, -2);
    // The hook is global, so it is cleared here to keep it from running in later tests.
    g_on_wait_dialog_created = nullptr;
}
