#pragma once
// The main window: owns the settings, the chip descriptions, the open chip,
// the current device and the notebooks with their pages.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/aui/aui.h>
#include <wx/frame.h>

#include "model/chip_catalog.h"
#include "model/chip_file.h"
#include "model/pin_claims.h"
#include "model/recent.h"
#include "model/register_values.h"
#include "model/settings.h"
#include "model/user_dirs.h"
#include "ui/ui_text.h"

class wxAuiNotebook;
class wxAuiNotebookEvent;
class wxMenu;

namespace lumaro {

struct BoardSnapshot;

class BoardWriter;
class Device;
class WriteJournal;
class OpenChip;
class OutputPanelEx;
class PinPanelEx;
class PeripheralPanelEx;
class GpioPanelEx;
class RegulatorPanelEx;
class UserEvent;

// Menu and tool ids.
enum {
    MENU_PRJ_OPEN = 11,
    MENU_PRJ_CLOSE = 12,
    MENU_PRJ_RECENT = 13,
    MENU_PRJ_EXIT = 14,
    MENU_PRJ_SAVE_WRITES = 15,
    MENU_PRJ_EXPORT_DTS = 19,
    MENU_FUN_READ_DATA = 21,
    MENU_FUN_PRINT_SELECTION = 22,
    MENU_FUN_EXPORT_GPIO_XLS = 23,
    MENU_FUN_SAVE_SNAPSHOT = 24,
    MENU_FUN_COMPARE_SNAPSHOT = 25,
    MENU_VIEW_PIN = 31,
    MENU_VIEW_IOMUX = 32,
    MENU_VIEW_DOMAIN = 33,
    MENU_VIEW_GPIO = 34,
    MENU_VIEW_OUTPUT = 35,
    MENU_VIEW_LANGUAGE_ENG = 36,
    MENU_VIEW_LANGUAGE_CN = 37,
    MENU_VIEW_LANGUAGE = 38,
    MENU_DEVICE_ADB = 41,
    MENU_DEVICE_OPENOCD = 42,
    MENU_DEVICE_CHOOSE_BOARD = 43,
    MENU_EDIT_FIND_PIN = 51,
    TOOL_CONNECT = 61,
    TOOL_DISCONNECT = 62,
    MENU_PRJ_RECENT_ID_BASE = 150,
    MENU_PRJ_RECENT_ID_MAX = 155,
};

class MainFrame : public wxFrame {
public:
    // program_dir: where config.json, data/, icon/ and bin/ are; the
    // executable's own folder unless a test gives another. lookup: what
    // decides whether the program directory is read-only and where the
    // user's folders are then (ProgramFolders); a test may give its own.
    explicit MainFrame(wxWindow* parent = nullptr, std::filesystem::path program_dir = {},
                       const FolderLookup& lookup = system_folder_lookup());
    ~MainFrame() override;

    // Command handlers.
    void OnProjectOpen(wxCommandEvent& event);
    void OnProjectClose(wxCommandEvent& event);
    void OnRecentClick(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnReadDeviceData(wxCommandEvent& event);
    void OnPrintModeSelect(wxCommandEvent& event);
    void OnExportGpioXls(wxCommandEvent& event);
    void OnViewCheck(wxCommandEvent& event);
    void OnPageClose(wxAuiNotebookEvent& event);
    void OnConnectDevice(wxCommandEvent& event);
    void OnDisconnectDevice(wxCommandEvent& event);
    void OnUserCmd(UserEvent& event);
    void OnSaveWrites(wxCommandEvent& event);
    void OnSaveSnapshot(wxCommandEvent& event);
    void OnCompareSnapshot(wxCommandEvent& event);
    // Edit > Find Pin: the chosen pin's row selected on the Pin page.
    void OnFindPin(wxCommandEvent& event);
    void OnExportDts(wxCommandEvent& event);

    // Enabling rules.
    void OnProjectUpdateUI(wxUpdateUIEvent& event);
    void OnFunUpdateUI(wxUpdateUIEvent& event);
    void OnRecentUpdateUI(wxUpdateUIEvent& event);
    void OnDevOpUpdateUI(wxUpdateUIEvent& event);
    void OnSaveWritesUpdateUI(wxUpdateUIEvent& event);
    void OnSnapshotUpdateUI(wxUpdateUIEvent& event);
    void OnFindPinUpdateUI(wxUpdateUIEvent& event);

    // The pages, shown or hidden; they live as long as the window.
    PinPanelEx* PinPage() const { return _pin_page; }
    PeripheralPanelEx* IomuxPage() const { return _iomux_page; }
    GpioPanelEx* GpioPage() const { return _gpio_page; }
    RegulatorPanelEx* DomainPage() const { return _domain_page; }

    // What the user reads on the tabs, for tests that check the captions:
    // the program itself holds its pages by type, never by caption.
    // Index of the page with this caption among the notebook's pages, shown
    // or hidden, in the order they were added; -1 when there is none.
    int GetPageIndex(wxAuiNotebook* notebook, const wxString& caption) const;
    // The page itself, shown or hidden.
    wxWindow* GetPage(wxAuiNotebook* notebook, const wxString& caption) const;
    template <typename Page>
    Page* FindPage(wxAuiNotebook* notebook, const wxString& caption) const {
        return dynamic_cast<Page*>(GetPage(notebook, caption));
    }

    void ProjectOpenUI(bool skip_recent_create = false);
    void ProjectCloseUI();
    void ResetProjectState();
    // Lists the data folder's chips again, as at start; an open chip is
    // closed first. A description is read when its chip is opened.
    void ReloadChipDescriptions();

    // What the tests and the other commands look at.
    const std::string& CurrentChip() const { return _current_chip; }
    const std::string& CurrentProjectFile() const { return _current_project_file; }
    const ChipCatalog& Chips() const { return _all_chip_dict; }
    const RecentMgr& Recent() const { return _recent_mgr; }
    Device* CurrentDevice() const { return _device.get(); }
    // This run's writes to the board, and the writer that makes them.
    WriteJournal* Journal() const { return _journal.get(); }
    BoardWriter* Writer() const { return _writer.get(); }
    bool ChipOpen() const { return !_current_chip.empty(); }
    bool Connected() const;
    wxAuiNotebook* DebugNotebook() const { return _nb_debug; }
    wxAuiNotebook* OutputNotebook() const { return _nb_output; }
    OutputPanelEx* Output() const { return _output_page; }
    wxMenu* RecentMenu() const { return _menu_recent; }
    const std::filesystem::path& ProgramDir() const { return _program_dir; }
    const ProgramFolders& Folders() const { return _folders; }
    int Lang() const { return _lang; }
    wxString Text(const TextPair& t) const { return tr(t, _lang); }
    // True when the page with this caption is shown in its notebook.
    bool IsPageShown(const wxString& caption) const;
    // Words per exchange when a snapshot reads the GPIO settings (0: the
    // usual); a test makes it small so the read lasts long enough to cancel.
    void SetPadBatchWords(std::size_t words) { _pad_batch_words = words; }

private:
    struct PageEntry {
        wxAuiNotebook* notebook;
        wxWindow* page;
        wxString caption;
        int view_item;  // its check item in the View menu
        bool shown;
    };

    void LoadConfigFile();
    void SetLanguage();
    void InitializeUI();
    void OnIdleStatus(wxIdleEvent& event);
    void RebuildRecentMenu();
    // The Edit menu, with its handlers bound.
    wxMenu* CreateEditMenu();
    // View > Language: the language of the next start, saved in config.json.
    wxMenu* CreateLanguageMenu();
    void OnLanguageChoice(wxCommandEvent& event);
    // Shows the Pin page (again, if its tab was closed) and makes it the
    // current page of its notebook.
    void RaisePinPage();
    void ShowPage(PageEntry& entry, bool show);
    PageEntry* FindEntry(int view_item);
    template <typename Page>
    Page* AddPage(wxAuiNotebook* notebook, Page* page, const wxString& caption, int view_item) {
        AddPageEntry(notebook, page, caption, view_item);
        return page;
    }
    void AddPageEntry(wxAuiNotebook* notebook, wxWindow* page, const wxString& caption, int view_item);
    wxString BaseTitle() const;
    void HandToPages(Device* device);
    // Every IOMUX register from the board under the wait dialog; with report,
    // the Output page shows the reading. Shows the failure and returns
    // nothing when the read fails. With claims, the kernel's pin claims are
    // read too (none when the board has none or they cannot be read).
    std::optional<RegisterValues> ReadIomuxFromBoard(bool report, PinClaims* claims = nullptr);
    // The board's IOMUX and every GPIO's pad settings as a snapshot of the
    // open chip; none after the failure has been shown. values gets the
    // IOMUX registers read, for the pages.
    std::optional<BoardSnapshot> ReadSnapshotFromBoard(RegisterValues& values);
    // The ADB board to connect: the one remembered when it is ready, else the
    // user's choice when several are attached; empty to let Connect decide
    // (none or one ready). Nothing when the user cancelled.
    std::optional<std::string> ChooseBoard();
    void FitOutputPane();
    void OnChooseBoardMenu(wxCommandEvent& event);
    // Whether the connected board carries the open chip: a note when it cannot
    // tell, a warning and a question before the first write when it does not.
    void CheckBoardIdentity();
    // Makes a new device current; the old one lives on until the pages have
    // been handed another, since they may still refer to it.
    void SetDevice(std::unique_ptr<Device> device);

    std::filesystem::path _program_dir;
    ProgramFolders _folders;
    std::filesystem::path _icon_dir;
    std::filesystem::path _temp_dir;
    std::filesystem::path _data_dir;

    ChipCatalog _all_chip_dict;
    std::string _current_chip;
    // The chosen chip's description while it is current (also when it failed
    // to open), and the chip opened from it.
    std::shared_ptr<const ChipDoc> _current_chip_doc;
    const ChipValue* _current_chip_dict = nullptr;
    std::unique_ptr<OpenChip> _open_chip;
    std::string _current_project_file;
    std::unique_ptr<Device> _device;
    // The board (serial) or debugger target of the last connection.
    std::string _board_name;
    std::vector<std::unique_ptr<Device>> _retired_devices;
    std::unique_ptr<WriteJournal> _journal;
    std::unique_ptr<BoardWriter> _writer;
    std::size_t _pad_batch_words = 0;
    RecentMgr _recent_mgr{MENU_PRJ_RECENT_ID_BASE, MENU_PRJ_RECENT_ID_MAX - MENU_PRJ_RECENT_ID_BASE};
    Settings _settings;
    std::string _app_version = "v1.0";
    std::string _language = "eng";
    int _lang = 0;

    wxAuiManager _mgr;
    wxAuiNotebook* _nb_debug = nullptr;
    wxAuiNotebook* _nb_output = nullptr;
    wxMenu* _menu_project = nullptr;
    wxMenu* _menu_recent = nullptr;
    wxMenu* _menu_view = nullptr;
    wxMenu* _menu_device = nullptr;
    std::vector<PageEntry> _pages;
    PinPanelEx* _pin_page = nullptr;
    PeripheralPanelEx* _iomux_page = nullptr;
    GpioPanelEx* _gpio_page = nullptr;
    RegulatorPanelEx* _domain_page = nullptr;
    OutputPanelEx* _output_page = nullptr;

    // Texts chosen by SetLanguage.
    wxString _title;
};

// Captions of the pages (the View item labels).
extern const TextPair MENU_VIEW_PIN_TEXT;
extern const TextPair MENU_VIEW_IOMUX_TEXT;
extern const TextPair MENU_VIEW_GPIO_TEXT;
extern const TextPair MENU_VIEW_DOMAIN_TEXT;
extern const TextPair MENU_VIEW_OUTPUT_TEXT;
extern const TextPair MENU_VIEW_LANGUAGE_TEXT;
// The Edit menu's title, and its Find Pin item (as the menu shows it, with
// its accelerator).
extern const TextPair MENU_EDIT;
extern const TextPair MENU_EDIT_FIND_PIN_TEXT;

}  // namespace lumaro
