/*
 * Builds the main window and connects its parts: folders, settings, log, device, write journal,
 * menus, toolbar and the dockable pages. The constructor runs these in a fixed order, because each
 * step uses results of earlier ones. Afterwards control comes from events: update handlers enable
 * commands from two facts, whether a chip is open and whether a board is connected, and OnUserCmd
 * passes messages from the pages on to other pages. Pages live as long as the window; _pages
 * records which are shown, and the View menu's check marks must agree with it. OnClose puts the
 * project away and writes the settings.
 */
#include "shell/main_frame.h"

#include <wx/statusbr.h>

#include <wx/artprov.h>
#include <wx/aui/auibook.h>
#include <wx/display.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "device/adb_device.h"
#include "device/board_writer.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/paths.h"
#include "model/ppr.h"
#include "pages/panel_debug.h"
#include "shell/output_panel.h"
#include "ui/board_write.h"
#include "ui/button_icon.h"
#include "ui/user_event.h"

namespace lumaro {

// The five page names serve both as View menu items and as the captions of the pages, by which
// GetPageIndex, GetPage and IsPageShown find them.
const TextPair MENU_VIEW_PIN_TEXT{"Pin", "Pin"};
const TextPair MENU_VIEW_IOMUX_TEXT{"IOmux", "IOmux"};
const TextPair MENU_VIEW_GPIO_TEXT{"Gpio", "GPIO"};
const TextPair MENU_VIEW_DOMAIN_TEXT{"IO domain", "IO domain"};
const TextPair MENU_VIEW_OUTPUT_TEXT{"Output", "输出"};
const TextPair MENU_EDIT{"Edit", "编辑"};

namespace {

constexpr TextPair STR_TITLE_TEXT{"Lumaro Tool for Halvorn", "HalvornPIN调试工具"};
constexpr TextPair MSG_NO_DATA_KEY{"No chip descriptions were loaded", "未加载任何芯片描述文件"};
constexpr TextPair MSG_NO_USER_FOLDERS{"Settings and logs cannot be kept", "无法保存设置和日志"};
constexpr TextPair MSG_SETTINGS_NOT_SAVED{"The settings could not be saved", "无法保存设置"};
constexpr TextPair STR_STATUS_NO_CHIP{"No chip open", "未打开芯片"};
constexpr TextPair STR_STATUS_NOT_CONNECTED{"not connected", "未连接"};
constexpr TextPair STR_STATUS_CONNECTED{"connected: {}", "已连接: {}"};
constexpr TextPair MENU_PROJECT{"Project", "工程"};
constexpr TextPair MENU_FUNCTION{"Function", "功能"};
constexpr TextPair MENU_VIEW{"View", "视图"};
constexpr TextPair MENU_DEVICE{"Device", "设备"};
// The part after the tab is the shortcut, which wxWidgets takes from the menu text. It has to be
// the same in both languages for the key to work alike.
constexpr TextPair MENU_PRJ_OPEN_TEXT{"Open\tCtrl+O", "打开\tCtrl+O"};
constexpr TextPair MENU_PRJ_CLOSE_TEXT{"Close\tCtrl+W", "关闭\tCtrl+W"};
constexpr TextPair MENU_PRJ_RECENT_TEXT{"Recent Projects", "最近打开"};
constexpr TextPair MENU_PRJ_EXIT_TEXT{"Quit\tCtrl+Q", "退出\tCtrl+Q"};
constexpr TextPair MENU_PRJ_SAVE_WRITES_TEXT{"Save Writes as Script...", "将写入保存为脚本..."};
constexpr TextPair MENU_PRJ_EXPORT_DTS_TEXT{"Export Pin State as Device Tree...", "将引脚状态导出为设备树..."};
constexpr TextPair MENU_FUN_READ_DATA_TEXT{"Read IOmux from device", "从设备读取IOmux"};
constexpr TextPair MENU_FUN_PRINT_SELECTION_TEXT{"Check Device IOmux", "检查设备IOmux"};
constexpr TextPair MENU_FUN_EXPORT_GPIO_XLS_TEXT{"Export GPIO XLS", "导出GPIO配置表"};
constexpr TextPair MENU_FUN_SAVE_SNAPSHOT_TEXT{"Save Board Snapshot...", "保存板子快照..."};
constexpr TextPair MENU_FUN_COMPARE_SNAPSHOT_TEXT{"Compare with Snapshot...", "与快照比较..."};
constexpr TextPair MENU_DEVICE_ADB_TEXT{"ADB Deivce", "ADB设备"};
constexpr TextPair MENU_DEVICE_OPENOCD_TEXT{"OpenOCD Device", "OpenOCD设备"};
constexpr TextPair MENU_DEVICE_CHOOSE_BOARD_TEXT{"Choose Board...", "选择开发板..."};
constexpr TextPair TOOL_CONNECT_TEXT{"Connect", "连接"};
constexpr TextPair TOOL_DISCONNECT_TEXT{"Disconnect", "断开"};

// Returns a 32 by 32 bitmap in every case, the size InitializeUI sets for the toolbar. A file of
// another size is scaled, without keeping its proportions.
wxBitmap load_tool_image(const std::filesystem::path& icon_dir, const char* name) {
    if (wxImage image = load_image_file(icon_dir / name, wxBITMAP_TYPE_PNG); image.IsOk()) {
        if (image.GetWidth() != 32 || image.GetHeight() != 32) image.Rescale(32, 32, wxIMAGE_QUALITY_HIGH);
        return wxBitmap(image);
    }
    // A missing image must not stop the program; show a neutral one.
    return wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_TOOLBAR, wxSize(32, 32));
}

}  // namespace

MainFrame::MainFrame(wxWindow* parent, std::filesystem::path program_dir, const FolderLookup& lookup)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(1600, 768),
              wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL) {
    // Nothing logged before the log is set up is kept.
    discard_log();
    // An empty path means that the program finds its own directory; a caller can pass another one
    // to run with different files.
    _program_dir = program_dir.empty() ? get_program_dir() : std::move(program_dir);
    std::string folder_problem;
    // A folder problem can arrive in two ways, as text from prepare_program_folders or as a
    // FolderError. Both end in folder_problem, which can only be reported later, when there is a
    // log and a language.
    try {
        _folders = resolve_program_folders(_program_dir, lookup);
        prepare_program_folders(_folders, &folder_problem);
    } catch (const FolderError& e) {
        // The chips can still be looked at. Every write then goes to the
        // read-only program directory and fails there, so nothing lands in a
        // folder the user did not choose.
        _folders = portable_folders(_program_dir);
        folder_problem = e.what();
    }
    // Set after the folders are settled, since the fallback above may have replaced _folders.
    _icon_dir = _program_dir / "icon";
    _temp_dir = _folders.temp_dir;
    _data_dir = _folders.data_dir();
    std::error_code ec;
    std::filesystem::create_directories(_temp_dir, ec);  // a failure is of no consequence

    _device = std::make_unique<AdbDevice>(_program_dir);
    remove_stale_settings_temporaries(_folders.config_file);
    // Has to precede init_log, because the settings say whether to log to a file, and to follow
    // the choice of folders, which says where the settings are.
    LoadConfigFile();
    init_log(_settings.log_to_file(), _folders.log_home);
    if (!folder_problem.empty()) {
        LOG_DEBUG("{}", folder_problem);
        // Delayed until the event loop runs, when the language is set and the window is built. The
        // text is captured by value, as the local string is gone by then.
        CallAfter([this, folder_problem] { show_error(this, Text(MSG_NO_USER_FOLDERS), folder_problem); });
    }
    // A folder passed over (another user's, one others may write) is said
    // once, on the Output page, and the program goes on with the next.
    for (const std::string& notice : _folders.notices) LOG_DEBUG("{}", notice);
    // The Output page does not exist yet and OnUserCmd is not yet bound, so these lines depend on
    // waiting in the event queue until InitializeUI is done.
    if (!_folders.notices.empty()) post_print_lines(this, _folders.notices);
    _journal = std::make_unique<WriteJournal>(_folders.log_home);
    // The writer is given a bare pointer to the journal, so the journal is made first and must
    // outlive the writer.
    _writer = std::make_unique<BoardWriter>(_journal.get(), _settings.verify_writes());
    // _lang is read when a question comes up, not now, so it does not matter that SetLanguage runs
    // only afterwards.
    _writer->set_ask([this](const WriteQuestion& question) { return ask_before_write(this, _lang, question); });
    // InitializeUI takes its menu texts and the pages' language from here, so this order cannot be
    // swapped.
    SetLanguage();
    InitializeUI();
    // Without the key every chip file is skipped; say so once, or the empty
    // chip list looks like a fault of the files.
    if (_settings.complete && _settings.data_key().empty()) {
        // Reached only with complete settings. With incomplete ones no chip file was looked for,
        // and a missing key is not the reason for the empty list.
        const std::string why = "config.json has no DATA_KEY, so no chip description file can be read";
        LOG_DEBUG("{}", why);
        CallAfter([this, why] { show_error(this, Text(MSG_NO_DATA_KEY), why); });
    }
}

void MainFrame::OnIdleStatus(wxIdleEvent& event) {
    // Lets wxWidgets go on with its own idle work, which a handler that keeps the event would cut
    // off.
    event.Skip();
    wxStatusBar* bar = GetStatusBar();
    if (!bar) return;
    // Read every time the window is idle, so a board that went away (its
    // shell ended, a failed Connect) shows as soon as anything else does.
    const bool connected = _device && _device->HasConnected();
    // One text for each of the three fields made by CreateStatusBar(3): chip, device kind,
    // connection.
    const wxString texts[3] = {
        _current_chip.empty() ? Text(STR_STATUS_NO_CHIP) : to_wx(_current_chip),
        _menu_device && _menu_device->IsChecked(MENU_DEVICE_OPENOCD) ? wxString("OpenOCD") : wxString("ADB"),
        connected ? fill_in(Text(STR_STATUS_CONNECTED), to_wx(_board_name)) : Text(STR_STATUS_NOT_CONNECTED),
    };
    // Idle events come in great numbers, so a field is written only when its text differs;
    // otherwise the bar would be repainted over and over.
    for (int i = 0; i < 3; ++i)
        if (bar->GetStatusText(i) != texts[i]) bar->SetStatusText(texts[i], i);
}

MainFrame::~MainFrame() {
    // wxWidgets requires the AUI manager to let go of its window before that window is destroyed.
    _mgr.UnInit();
}

// Reads the settings and takes from them what the window keeps itself. With incomplete settings
// the chip catalogue is not built, and a recent list that is not a JSON object is ignored.
void MainFrame::LoadConfigFile() {
    _settings = read_settings(settings_to_read(_folders));
    _app_version = _settings.app_version;
    _language = _settings.language;
    if (_settings.recent_files.is_object()) _recent_mgr.extend(_settings.recent_files);
    if (_settings.complete) _all_chip_dict = ChipCatalog(_folders.chip_dirs, _settings.data_key());
}

// Closes an open chip before the catalogue is replaced, so no project stays open across the
// change. Unlike LoadConfigFile, incomplete settings here replace the catalogue with an empty one.
void MainFrame::ReloadChipDescriptions() {
    if (ChipOpen()) ResetProjectState();
    _all_chip_dict = _settings.complete ? ChipCatalog(_folders.chip_dirs, _settings.data_key()) : ChipCatalog();
}

void MainFrame::SetLanguage() {
    _lang = language_index(_language);
    _title = Text(STR_TITLE_TEXT);
}

wxString MainFrame::BaseTitle() const { return _title + " " + to_wx(_app_version); }

// Creates menus and toolbar side by side, then the pages, then the bindings. The menus come before
// the pages because their check marks and radio items are read by handlers that can run as soon as
// the window gets events.
void MainFrame::InitializeUI() {
    SetTitle(BaseTitle());

    auto* bar = new wxMenuBar();
    _menu_project = new wxMenu();
    auto* menu_function = new wxMenu();
    _menu_view = new wxMenu();
    _menu_device = new wxMenu();

    wxToolBar* tools = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
    // Set before the first tool is added, as wxWidgets expects.
    tools->SetToolBitmapSize(wxSize(32, 32));
    tools->SetToolSeparation(5);
    const wxBitmap img_open = load_tool_image(_icon_dir, "open_project.png");
    const wxBitmap img_close = load_tool_image(_icon_dir, "close_project.png");
    const wxBitmap img_read = load_tool_image(_icon_dir, "read_device.png");
    const wxBitmap img_check = load_tool_image(_icon_dir, "select_mode.png");
    const wxBitmap img_connect = load_tool_image(_icon_dir, "connect_big.png");
    const wxBitmap img_disconnect = load_tool_image(_icon_dir, "disconnect_big.png");

    _menu_project->Append(MENU_PRJ_OPEN, Text(MENU_PRJ_OPEN_TEXT));
    // GetLabelText strips the shortcut, so "Open\tCtrl+O" becomes "Open" on the toolbar. Tool and
    // menu item share one id, so one handler and one update handler serve both.
    tools->AddTool(MENU_PRJ_OPEN, wxMenuItem::GetLabelText(Text(MENU_PRJ_OPEN_TEXT)), img_open,
                   wxMenuItem::GetLabelText(Text(MENU_PRJ_OPEN_TEXT)));
    _menu_project->Append(MENU_PRJ_CLOSE, Text(MENU_PRJ_CLOSE_TEXT));
    tools->AddTool(MENU_PRJ_CLOSE, wxMenuItem::GetLabelText(Text(MENU_PRJ_CLOSE_TEXT)), img_close,
                   wxMenuItem::GetLabelText(Text(MENU_PRJ_CLOSE_TEXT)));
    _menu_project->AppendSeparator();
    _menu_recent = new wxMenu();
    // AppendSubMenu gives the item an id of its own choosing; this replaces it with the fixed one.
    _menu_project->AppendSubMenu(_menu_recent, Text(MENU_PRJ_RECENT_TEXT))->SetId(MENU_PRJ_RECENT);
    // Fills the submenu made just above, so _menu_recent must be set by now.
    RebuildRecentMenu();
    _menu_project->AppendSeparator();
    _menu_project->Append(MENU_PRJ_SAVE_WRITES, Text(MENU_PRJ_SAVE_WRITES_TEXT));
    _menu_project->Append(MENU_PRJ_EXPORT_DTS, Text(MENU_PRJ_EXPORT_DTS_TEXT));
    _menu_project->AppendSeparator();
    _menu_project->Append(MENU_PRJ_EXIT, Text(MENU_PRJ_EXIT_TEXT));
    tools->AddSeparator();

    menu_function->Append(MENU_FUN_READ_DATA, Text(MENU_FUN_READ_DATA_TEXT));
    tools->AddTool(MENU_FUN_READ_DATA, Text(MENU_FUN_READ_DATA_TEXT), img_read, Text(MENU_FUN_READ_DATA_TEXT));
    menu_function->Append(MENU_FUN_PRINT_SELECTION, Text(MENU_FUN_PRINT_SELECTION_TEXT));
    tools->AddTool(MENU_FUN_PRINT_SELECTION, Text(MENU_FUN_PRINT_SELECTION_TEXT), img_check,
                   Text(MENU_FUN_PRINT_SELECTION_TEXT));
    menu_function->Append(MENU_FUN_EXPORT_GPIO_XLS, Text(MENU_FUN_EXPORT_GPIO_XLS_TEXT));
    menu_function->AppendSeparator();
    menu_function->Append(MENU_FUN_SAVE_SNAPSHOT, Text(MENU_FUN_SAVE_SNAPSHOT_TEXT));
    menu_function->Append(MENU_FUN_COMPARE_SNAPSHOT, Text(MENU_FUN_COMPARE_SNAPSHOT_TEXT));
    tools->AddSeparator();

    // The check marks start set because AddPageEntry records every page as shown.
    _menu_view->AppendCheckItem(MENU_VIEW_PIN, Text(MENU_VIEW_PIN_TEXT))->Check(true);
    _menu_view->AppendCheckItem(MENU_VIEW_IOMUX, Text(MENU_VIEW_IOMUX_TEXT))->Check(true);
    _menu_view->AppendCheckItem(MENU_VIEW_GPIO, Text(MENU_VIEW_GPIO_TEXT))->Check(true);
    _menu_view->AppendCheckItem(MENU_VIEW_DOMAIN, Text(MENU_VIEW_DOMAIN_TEXT))->Check(true);
    _menu_view->AppendSeparator();
    _menu_view->AppendCheckItem(MENU_VIEW_OUTPUT, Text(MENU_VIEW_OUTPUT_TEXT))->Check(true);
    _menu_view->AppendSeparator();
    _menu_view->Append(MENU_VIEW_LANGUAGE, Text(MENU_VIEW_LANGUAGE_TEXT), CreateLanguageMenu());

    _menu_device->AppendRadioItem(MENU_DEVICE_ADB, Text(MENU_DEVICE_ADB_TEXT));
    _menu_device->AppendRadioItem(MENU_DEVICE_OPENOCD, Text(MENU_DEVICE_OPENOCD_TEXT));
    _menu_device->Check(_settings.device_openocd() ? MENU_DEVICE_OPENOCD : MENU_DEVICE_ADB, true);
    _menu_device->AppendSeparator();
    _menu_device->Append(MENU_DEVICE_CHOOSE_BOARD, Text(MENU_DEVICE_CHOOSE_BOARD_TEXT));

    tools->AddTool(TOOL_CONNECT, Text(TOOL_CONNECT_TEXT), img_connect, Text(TOOL_CONNECT_TEXT));
    tools->AddTool(TOOL_DISCONNECT, Text(TOOL_DISCONNECT_TEXT), img_disconnect, Text(TOOL_DISCONNECT_TEXT));
    // Tools added after this would not appear until it is called again.
    tools->Realize();

    // Binds a whole range of ids, so the menu enum has to keep the ids between the two ends
    // together. The handler passes over ids in the range that it does not name.
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnProjectUpdateUI, this, MENU_PRJ_OPEN, MENU_PRJ_EXIT);
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnFunUpdateUI, this, MENU_FUN_READ_DATA, MENU_FUN_EXPORT_GPIO_XLS);
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnRecentUpdateUI, this, MENU_PRJ_RECENT_ID_BASE, MENU_PRJ_RECENT_ID_MAX);
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnDevOpUpdateUI, this, TOOL_CONNECT, TOOL_DISCONNECT);
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnSaveWritesUpdateUI, this, MENU_PRJ_SAVE_WRITES);
    Bind(wxEVT_MENU, &MainFrame::OnSaveWrites, this, MENU_PRJ_SAVE_WRITES);
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnSnapshotUpdateUI, this, MENU_FUN_SAVE_SNAPSHOT, MENU_FUN_COMPARE_SNAPSHOT);
    Bind(wxEVT_MENU, &MainFrame::OnSaveSnapshot, this, MENU_FUN_SAVE_SNAPSHOT);
    Bind(wxEVT_MENU, &MainFrame::OnCompareSnapshot, this, MENU_FUN_COMPARE_SNAPSHOT);
    // It reads the board at that moment, as a snapshot does.
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnSnapshotUpdateUI, this, MENU_PRJ_EXPORT_DTS);
    Bind(wxEVT_MENU, &MainFrame::OnExportDts, this, MENU_PRJ_EXPORT_DTS);

    bar->Append(_menu_project, Text(MENU_PROJECT));
    bar->Append(CreateEditMenu(), Text(MENU_EDIT));
    bar->Append(menu_function, Text(MENU_FUNCTION));
    bar->Append(_menu_view, Text(MENU_VIEW));
    bar->Append(_menu_device, Text(MENU_DEVICE));

    // The manager must know its window before panes are added, and nothing is arranged until its
    // Update call further down.
    _mgr.SetManagedWindow(this);
    _mgr.SetFlags(wxAUI_MGR_DEFAULT | wxAUI_MGR_TRANSPARENT_DRAG | wxAUI_MGR_ALLOW_ACTIVE_PANE);
    _nb_debug = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxAUI_NB_DEFAULT_STYLE);
    _nb_debug->SetName("NBDebug");
    _nb_output = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxAUI_NB_DEFAULT_STYLE);
    _nb_output->SetName("NBOutput");
    // The centre pane takes whatever space the Output pane leaves, and has no close button, so it
    // cannot be lost.
    _mgr.AddPane(_nb_debug, wxAuiPaneInfo().Name("debug").CenterPane().CaptionVisible(true).Caption(wxEmptyString)
                                .MaximizeButton(true).MinimizeButton(true).CloseButton(false).PaneBorder(true));
    // About a sixth of the first height for the Output page: the Pin grid is
    // what the user reads most. A taller window gives the extra to the pages.
    const int output_height = std::max(120, GetClientSize().y / 6);
    _mgr.AddPane(_nb_output, wxAuiPaneInfo().Name("output").Bottom().CaptionVisible(true).Caption(wxEmptyString)
                                 .BestSize(wxSize(-1, output_height)).MinSize(wxSize(-1, 80)).MaximizeButton(true)
                                 .MinimizeButton(true).CloseButton(false));

    // The order of these calls is the order of the tabs, and also the order to which ShowPage
    // returns a hidden page.
    _pin_page = AddPage(_nb_debug, new PinPanelEx(_nb_debug, _language, _icon_dir), Text(MENU_VIEW_PIN_TEXT),
                        MENU_VIEW_PIN);
    _iomux_page = AddPage(_nb_debug, new PeripheralPanelEx(_nb_debug, _language), Text(MENU_VIEW_IOMUX_TEXT),
                          MENU_VIEW_IOMUX);
    _gpio_page = AddPage(_nb_debug, new GpioPanelEx(_nb_debug, _language), Text(MENU_VIEW_GPIO_TEXT), MENU_VIEW_GPIO);
    _domain_page = AddPage(_nb_debug, new RegulatorPanelEx(_nb_debug, _language, _icon_dir),
                           Text(MENU_VIEW_DOMAIN_TEXT), MENU_VIEW_DOMAIN);
    _output_page = AddPage(_nb_output, new OutputPanelEx(_nb_output, _language), Text(MENU_VIEW_OUTPUT_TEXT),
                           MENU_VIEW_OUTPUT);
    // These three pages share one writer, so the question before a write, the verify setting and
    // the journal are the same for all of them. The IO domain page is given none.
    _pin_page->SetWriter(_writer.get());
    _iomux_page->SetWriter(_writer.get());
    _gpio_page->SetWriter(_writer.get());

    SetMenuBar(bar);
    // The open chip, the device kind, and which board is connected.
    CreateStatusBar(3);
    Bind(wxEVT_IDLE, &MainFrame::OnIdleStatus, this);
    // Applies all pane settings made so far; the notebooks take their places only now.
    _mgr.Update();

    Bind(wxEVT_MENU, &MainFrame::OnProjectOpen, this, MENU_PRJ_OPEN);
    Bind(wxEVT_MENU, &MainFrame::OnProjectClose, this, MENU_PRJ_CLOSE);
    Bind(wxEVT_MENU, &MainFrame::OnQuit, this, MENU_PRJ_EXIT);
    Bind(wxEVT_MENU, &MainFrame::OnReadDeviceData, this, MENU_FUN_READ_DATA);
    Bind(wxEVT_MENU, &MainFrame::OnPrintModeSelect, this, MENU_FUN_PRINT_SELECTION);
    Bind(wxEVT_MENU, &MainFrame::OnExportGpioXls, this, MENU_FUN_EXPORT_GPIO_XLS);
    Bind(wxEVT_MENU, &MainFrame::OnRecentClick, this, MENU_PRJ_RECENT_ID_BASE, MENU_PRJ_RECENT_ID_MAX - 1);
    // One handler for all page items; it finds the page by the item's id.
    Bind(wxEVT_MENU, &MainFrame::OnViewCheck, this, MENU_VIEW_PIN, MENU_VIEW_OUTPUT);
    Bind(wxEVT_MENU, &MainFrame::OnConnectDevice, this, TOOL_CONNECT);
    Bind(wxEVT_MENU, &MainFrame::OnChooseBoardMenu, this, MENU_DEVICE_CHOOSE_BOARD);
    Bind(wxEVT_MENU, &MainFrame::OnDisconnectDevice, this, TOOL_DISCONNECT);
    _nb_debug->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &MainFrame::OnPageClose, this);
    _nb_output->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &MainFrame::OnPageClose, this);

    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    Bind(EVT_USER, &MainFrame::OnUserCmd, this, ID_USER_CMD());

    // A missing or unreadable icon file leaves the window with the default icon and stops nothing.
    if (const wxImage image = load_image_file(_icon_dir / "debug.ico", wxBITMAP_TYPE_ICO); image.IsOk()) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        SetIcon(icon);
    }

    // At the top edge of the screen, centred horizontally.
    Move(0, 0);
    // Changes only the horizontal position, so the window keeps the top edge set by the line
    // before.
    Centre(wxHORIZONTAL);
    LOG_DEBUG("Frame Initialize OK");
}

// Records the page as shown, matching its menu item. FindEntry hands out pointers into _pages and
// OnPageClose keeps a reference beyond its event, so entries must not be added or removed while
// one of these is in use.
void MainFrame::AddPageEntry(wxAuiNotebook* notebook, wxWindow* page, const wxString& caption, int view_item) {
    notebook->AddPage(page, caption, false);
    _pages.push_back({notebook, page, caption, view_item, true});
}

MainFrame::PageEntry* MainFrame::FindEntry(int view_item) {
    for (auto& e : _pages)
        if (e.view_item == view_item) return &e;
    return nullptr;
}

// Counts hidden pages too, so the result is the place in the order of adding and not always the
// tab position. With Pin, IOmux and Gpio added and IOmux hidden, Gpio still gives 2 although its
// tab is at 1. An unknown caption gives -1.
int MainFrame::GetPageIndex(wxAuiNotebook* notebook, const wxString& caption) const {
    int index = 0;
    for (const auto& e : _pages) {
        if (e.notebook != notebook) continue;
        if (e.caption == caption) return index;
        ++index;
    }
    return -1;
}

wxWindow* MainFrame::GetPage(wxAuiNotebook* notebook, const wxString& caption) const {
    for (const auto& e : _pages)
        if (e.notebook == notebook && e.caption == caption) return e.page;
    return nullptr;
}

// A caption that belongs to no page counts as not shown.
bool MainFrame::IsPageShown(const wxString& caption) const {
    for (const auto& e : _pages)
        if (e.caption == caption) return e.shown;
    return false;
}

// The one place where a page goes in or out of its notebook and entry.shown changes. It does not
// touch the menu, so callers see to the check mark themselves.
void MainFrame::ShowPage(PageEntry& entry, bool show) {
    // Prevents a page from being inserted twice, for example when a queued hide from OnPageClose
    // meets a state that was already changed.
    if (entry.shown == show) return;
    wxAuiNotebook* nb = entry.notebook;
    if (!show) {
        int idx = nb->GetPageIndex(entry.page);
        // RemovePage takes the tab out but keeps the window, where DeletePage would destroy a page
        // that other members still point to.
        if (idx != wxNOT_FOUND) nb->RemovePage(idx);
        // The page is still alive without its tab, so it is hidden explicitly to keep it from
        // being drawn.
        entry.page->Hide();
        entry.shown = false;
        FitOutputPane();
        return;
    }
    // Back in its old place: after the shown pages that were added before it.
    size_t position = 0;
    // Counts shown pages of the same notebook ahead of this one. With IOmux and Gpio hidden,
    // showing Gpio counts Pin alone and gives 1, in front of IO domain.
    for (const auto& e : _pages) {
        if (&e == &entry) break;
        if (e.notebook == nb && e.shown) ++position;
    }
    // Keeps the position within the notebook even if its page count and the shown flags should
    // differ.
    position = std::min<size_t>(position, nb->GetPageCount());
    nb->InsertPage(position, entry.page, entry.caption, false);
    entry.shown = true;
    FitOutputPane();
}

void MainFrame::FitOutputPane() {
    // An Output notebook without pages gives its space back to the pages.
    wxAuiPaneInfo& pane = _mgr.GetPane(_nb_output);
    const bool wanted = _nb_output->GetPageCount() > 0;
    // Updating the manager lays out the whole window again, so it is done only when the pane
    // really changes.
    if (pane.IsShown() == wanted) return;
    pane.Show(wanted);
    _mgr.Update();
}


// wxWidgets has already toggled the item when this event arrives, so IsChecked gives the wanted
// state and not the old one. An id without a page does nothing.
void MainFrame::OnViewCheck(wxCommandEvent& event) {
    if (PageEntry* entry = FindEntry(event.GetId())) ShowPage(*entry, _menu_view->IsChecked(event.GetId()));
}

void MainFrame::OnPageClose(wxAuiNotebookEvent& event) {
    auto* nb = dynamic_cast<wxAuiNotebook*>(event.GetEventObject());
    event.Veto();  // pages are never destroyed: closing hides
    if (!nb) return;
    // Looked up at once, while the event's index still points to the page that is being closed.
    wxWindow* page = nb->GetPage(event.GetSelection());
    for (auto& e : _pages) {
        if (e.page != page) continue;
        // Setting a check mark from code sends no menu event, so OnViewCheck does not run and the
        // page has to be hidden separately below.
        _menu_view->Check(e.view_item, false);
        // Removing the page inside the notebook's own close handling confuses
        // it; hide once the event is done.
        CallAfter([this, &e] { ShowPage(e, false); });
        break;
    }
}

bool MainFrame::Connected() const { return _device && _device->HasConnected(); }

// One chip at a time: Open is available only without a chip, Close only with one.
void MainFrame::OnProjectUpdateUI(wxUpdateUIEvent& event) {
    switch (event.GetId()) {
        case MENU_PRJ_OPEN: event.Enable(!ChipOpen()); break;
        case MENU_PRJ_CLOSE: event.Enable(ChipOpen()); break;
        case MENU_PRJ_EXIT: event.Enable(true); break;
        default: break;  // the recent sub-menu item stays enabled
    }
}

// The export works from the chip alone, while the other commands in this range also need a
// connected board.
void MainFrame::OnFunUpdateUI(wxUpdateUIEvent& event) {
    if (event.GetId() == MENU_FUN_EXPORT_GPIO_XLS)
        event.Enable(ChipOpen());
    else
        event.Enable(ChipOpen() && Connected());
}

// Opening from the recent list follows the same rule as Open.
void MainFrame::OnRecentUpdateUI(wxUpdateUIEvent& event) { event.Enable(!ChipOpen()); }

// With a chip open exactly one of the two tools is enabled; without one, neither is.
void MainFrame::OnDevOpUpdateUI(wxUpdateUIEvent& event) {
    if (event.GetId() == TOOL_CONNECT)
        event.Enable(ChipOpen() && !Connected());
    else
        event.Enable(ChipOpen() && Connected());
}

// Passes messages between pages that do not know each other. The domain page's mismatch check
// marks rows on the GPIO page, a written voltage select goes to the domain page, and lines to
// print go to the Output page.
void MainFrame::OnUserCmd(UserEvent& event) {
    if (event.cmd == CMD_MARK_VSEL_GPIOS) {
        _gpio_page->MarkVselMismatch(event.param);
        return;
    }
    // DomainVselWritten needs a domain and a value. With any other number of parameters the
    // message falls through to the last test, which drops it.
    if (event.cmd == CMD_DOMAIN_VSEL_SET && event.param.size() == 2) {
        _domain_page->DomainVselWritten(event.param[0], event.param[1]);
        return;
    }
    OutputPanelEx* out = Output();
    if (!out || event.cmd != CMD_PRINT_IOMUX_CMD) return;
    out->InsertTop(event.param);
}

// Puts the project away and then closes, which leads to OnClose. The test is repeated there
// because the window can also be closed without this command.
void MainFrame::OnQuit(wxCommandEvent&) {
    if (ChipOpen()) ResetProjectState();
    Close();
}

void MainFrame::OnClose(wxCloseEvent& event) {
    LOG_DEBUG("Frame Close");
    // Nothing may keep the window from closing, and nothing may escape into
    // the toolkit's event loop, where it would end the program.
    try {
        // The project is put away before the settings are written, so changes this makes to the
        // recent list would still be saved.
        if (_current_chip_dict) ResetProjectState();
        _recent_mgr.filterdata();
        // Taken from the menu and not from _settings, so a change of device kind during the
        // session is what gets stored.
        bool openocd = _menu_device->IsChecked(MENU_DEVICE_OPENOCD);
        // A full disk or a file that may not be replaced: the user is told
        // what will be lost (settings left unread at start stay untouched,
        // as was said then).
        std::string why;
        // A failure without a reason is only logged; the user sees a message only when there is
        // something to say.
        if (!write_settings_at_close(_folders.config_file, _settings, _recent_mgr.DictData(), openocd, &why)) {
            LOG_DEBUG("settings not written to {}: {}", _folders.config_file.string(), why);
            if (!why.empty()) show_error(this, Text(MSG_SETTINGS_NOT_SAVED), why);
        }
    } catch (const std::exception& e) {
        // An exception skips the remaining steps, which can include saving the settings, but the
        // window still closes.
        LOG_DEBUG("closing: {}", e.what());
    }
    event.Skip();  // let the window close
}

}  // namespace lumaro
