// The GPIO page in the real window: its grid and menus, the command search,
// and Read / Modify against the simulated board through `adb shell`.
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "device/adb_device.h"
#include "gui/gui_support.h"
#include "model/gpio_search.h"
#include "model/log.h"
#include "pages/gpio_panel.h"
#include "pages/gpio_prop_dlg.h"
#include "shell/output_panel.h"
#include "ui/form/progress_dlg_base.h"
#include "ui/user_event.h"
#include "ui/wait_dialog.h"
#include "support/boardsim_fixture.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

// gpio0a0: a single record in every table and voltage records (1.8 V
// selected); gpio0a1: a pull field split 2 + 1 bits over two registers, no
// drive strength, 3.3 V selected; gpio0a2: a pull array whose second record
// lacks the "up" setting of the first; gpio0a3: nothing.
const char* kGpioOpData = R"({
  "members": ["gpio0a0", "gpio0a1", "gpio0a2", "gpio0a3"],
  "set_gpio": {
    "gpio0a0": {"address": "0xfd5f8000", "offset": 0, "length": 4, "value": "0x000f0000"},
    "gpio0a1": {"address": "0xfd5f8000", "offset": 4, "length": 4, "value": "0x00f00000"}
  },
  "pull_gpio": {
    "gpio0a0": {"address": "0xfd5f9000", "offset": 0, "length": 2,
                "none": "0x00030000", "up": "0x00030001", "down": "0x00030002"},
    "gpio0a1": [{"address": "0xfd5f9004", "offset": 14, "length": 2, "none": "0xc0000000", "up": "0xc0004000",
                 "down": "0xc0008000", "keep": "0xc000c000", "weak": "0xc0008000"},
                {"address": "0xfd5f9008", "offset": 0, "length": 1, "none": "0x00010000", "up": "0x00010000",
                 "down": "0x00010000", "keep": "0x00010001", "weak": "0x00010001"}],
    "gpio0a2": [{"address": "0xfd5f900c", "offset": 0, "length": 2, "none": "0x00030000", "up": "0x00030001"},
                {"address": "0xfd5f9010", "offset": 0, "length": 1, "none": "0x00010000"}]
  },
  "ds_gpio": {
    "gpio0a0": {"address": "0xfd5f9100", "offset": 0, "length": 2, "level0": "0x00030000", "level1": "0x00030001",
                "level2": "0x00030002", "level3": "0x00030003"}
  },
  "schmitt_gpio": {
    "gpio0a0": {"address": "0xfd5fa000", "offset": 0, "length": 1, "noschmitt": "0x00010000", "schmitt": "0x00010001"}
  },
  "ddr_gpio": {
    "gpio0a0": {"address": "0xfd8a0008", "offset": 0, "length": 1, "input": "0x00010000", "output": "0x00010001"}
  },
  "dr_gpio": {
    "gpio0a0": {"address": "0xfd8a0000", "offset": 0, "length": 1, "low": "0x00010000", "high": "0x00010001"}
  },
  "input_gpio": {
    "gpio0a0": {"address": "0xfd5fb000", "offset": 0, "length": 1, "disable": "0x00010000", "enable": "0x00010001"}
  },
  "gpio_read": {
    "gpio0a0": {"address": "0xfd8a0070", "offset": 0, "length": 1},
    "gpio0a1": {"address": "0xfd8a0070", "offset": 1, "length": 1}
  },
  "gpio_power_18v": {
    "gpio0a0": {"address": "0xfdc20140", "offset": 0, "length": 1, "on": "0x00010001", "off": "0x00010000"},
    "gpio0a1": {"address": "0xfdc20148", "offset": 0, "length": 1, "on": "0x00010001", "off": "0x00010000"}
  },
  "gpio_power_33v": {
    "gpio0a0": {"address": "0xfdc20144", "offset": 0, "length": 1, "on": "0x00010001", "off": "0x00010000"},
    "gpio0a1": {"address": "0xfdc2014c", "offset": 0, "length": 1, "on": "0x00010001", "off": "0x00010000"}
  }
})";

Json board_profile() {
    Json profile = BoardSim::default_profile();
    profile["registers"] = Json::parse(R"({
        "0xfd5f8000": "0x00000020", "0xfd8a0070": "0x00000005",
        "0xfdc20140": "0x00000001", "0xfdc20144": "0x00000000", "0xfdc20148": "0x00000000", "0xfdc2014c": "0x00000001",
        "0xfd5f9000": "0x00000001", "0xfd5f9004": "0x00008000", "0xfd5f9008": "0x00000001",
        "0xfd5f9100": "0x00000002", "0xfd5fa000": "0x00000001", "0xfd8a0008": "0x00000001", "0xfd8a0000": "0x00000000"
    })");
    profile["mask_registers"] = Json::parse(R"([
        "0xfd5f8000", "0xfd5f9000", "0xfd5f9004", "0xfd5f9008", "0xfd5f900c", "0xfd5f9010", "0xfd5f9100",
        "0xfd5fa000", "0xfd8a0000", "0xfd8a0008", "0xfdc20140", "0xfdc20144", "0xfdc20148", "0xfdc2014c"
    ])");
    profile["read_only"] = Json::array({"0xfd8a0070"});
    return profile;
}

const std::vector<std::string> kReadGpio0a0 = {
    "gpio0a0    get iomux    cmd=io -l 4 0xfd5f8000    val=0",
    "gpio0a0    get ext port    cmd=io -l 4 0xfd8a0070    val=1",
    "gpio0a0    get 1.8 vsel    cmd=io -l 4 0xfdc20140    val=1",
    "gpio0a0    get pull    cmd=io -l 4 0xfd5f9000    val=1",
    "gpio0a0    get drive_strength    cmd=io -l 4 0xfd5f9100    val=2",
    "gpio0a0    get schmitt    cmd=io -l 4 0xfd5fa000    val=1",
    "gpio0a0    get io dir    cmd=io -l 4 0xfd8a0008    val=1",
    "gpio0a0    get output signal    cmd=io -l 4 0xfd8a0000    val=0",
};

// Answers the property dialog: `act` sets its drop-downs (and checks what it
// shows), then Apply's work is done and the dialog ends with `code`.
class AnswerProperties : public wxExpectModalBase<GpioPropDlgEx> {
public:
    explicit AnswerProperties(std::function<void(GpioPropDlgEx*)> act, int code = wxID_OK)
        : _act(std::move(act)), _code(code) {}

protected:
    int OnInvoked(GpioPropDlgEx* dialog) const override {
        _act(dialog);
        if (_code == wxID_OK) dialog->TakeResults();
        return _code;
    }

private:
    std::function<void(GpioPropDlgEx*)> _act;
    int _code;
};

// Every print batch the page posts to the main window, empty ones included.
class BatchRecorder : public wxEventFilter {
public:
    BatchRecorder() { wxEvtHandler::AddFilter(this); }
    ~BatchRecorder() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == EVT_USER) {
            auto& user = static_cast<UserEvent&>(event);
            if (user.cmd == CMD_PRINT_IOMUX_CMD) batches.push_back(user.param);
        }
        return Event_Skip;
    }
    std::vector<std::vector<std::string>> batches;
};

class GpioPage : public FrameFixture {
protected:
    // A window whose program directory also holds the chip HVT200: the small
    // HVT100 fixture with the GPIO tables above.
    void OpenWithChip(const std::string& language = "eng") {
        auto chip = Json::parse(std::ifstream(std::filesystem::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT100.json"));
        chip["chip"] = "HVT200";
        chip["gpio_op_data"] = Json::parse(kGpioOpData);
        std::ofstream(_chip_dir.path() / "HVT200.json") << chip.dump(2);

        _dir = std::make_unique<ProgramDir>(default_config(language));
        _dir->AddChip(_chip_dir.path() / "HVT200.json");
        _frame = new MainFrame(nullptr, _dir->path());
        _frame->Show();
        pump(100);
        OpenChip("HVT200");
        _page = _frame->FindPage<GpioPanelEx>(_frame->DebugNotebook(), language == "cn" ? "GPIO" : "Gpio");
        ASSERT_NE(_page, nullptr);
        auto* notebook = _frame->DebugNotebook();
        notebook->SetSelection(notebook->GetPageIndex(_page));
        pump();
    }

    void Connect() {
        _board = std::make_unique<BoardSim>(board_profile());
        _device = std::make_unique<AdbDevice>(_board->program_dir());
        ASSERT_TRUE(_device->Connect(_board->serial()));
        _page->SetDevice(_device.get());
    }

    void TearDown() override {
        if (_page) _page->SetDevice(nullptr);
        FrameFixture::TearDown();
        _device.reset();
        _board.reset();
    }

    // Selects the row and takes it as the menu row, as a right click does.
    void ChooseRow(int row) {
        _page->Grid()->ClearSelection();
        _page->Grid()->SelectRow(row);
        ASSERT_TRUE(_page->TakeMenuRow());
        ASSERT_EQ(_page->MenuRow(), row);
    }

    void Menu(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(_page);
        _page->ProcessWindowEvent(event);
    }

    void Read(int row, const wxString& done = "Read Done") {
        ChooseRow(row);
        wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_READ_PORT), expect_info(done));
        pump();
    }

    // Types into the search box and starts the search as its button does.
    void Search(const char* text) {
        _page->SearchBox()->SetValue(text);
        wxCommandEvent event(wxEVT_SEARCH, _page->SearchBox()->GetId());
        event.SetEventObject(_page->SearchBox());
        _page->SearchBox()->ProcessWindowEvent(event);
    }

    std::vector<std::string> Row(int row) const {
        std::vector<std::string> cells;
        for (int c = 0; c < GPIO_GRID_COL_COUNT; ++c) cells.push_back(from_wx(_page->Grid()->GetCellValue(row, c)));
        return cells;
    }

    // The pin that carries the row's GPIO and the function its IOMUX selects.
    std::pair<std::string, std::string> PinAndFunction(int row) const {
        return {from_wx(_page->Grid()->GetCellValue(row, GpioPanelEx::kColPin)),
                from_wx(_page->Grid()->GetCellValue(row, GpioPanelEx::kColFunction))};
    }

    std::vector<std::string> OutputLines() const { return _frame->Output()->Lines(); }

    // A field as the board reads it now. The read goes through the same
    // shell after the writes, so it sees them.
    uint32_t Field(uint32_t address, unsigned offset, unsigned length) const {
        int64_t word = _device->IoRead(address);
        EXPECT_GE(word, 0);
        return (static_cast<uint32_t>(word) >> offset) & ((1u << length) - 1u);
    }

    TempDir _chip_dir;
    GpioPanelEx* _page = nullptr;
    std::unique_ptr<BoardSim> _board;
    std::unique_ptr<AdbDevice> _device;
};

}  // namespace

TEST_F(GpioPage, GridMenusAndEnabling) {
    OpenWithChip();
    wxGrid* grid = _page->Grid();
    ASSERT_EQ(grid->GetNumberCols(), 10);
    const char* labels[] = {"GPIOmux", "Pull",       "Drive Strength", "Schmitt", "I/O",
                            "Out Signal", "IO Vsel", "Ext Signal",     "Pin",     "Function"};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(grid->GetColLabelValue(c).utf8_string(), labels[c]);
        // At least the usual width, and wide enough for the title.
        EXPECT_GE(grid->GetColSize(c), c == 0 ? 100 : c == GpioPanelEx::kColPin ? 50 : 80);
        EXPECT_GT(grid->GetColSize(c), text_width(grid, grid->GetLabelFont(), labels[c]));
        EXPECT_TRUE(grid->IsReadOnly(0, c));
    }
    // The pin and its function come first on screen; the settings keep their
    // columns.
    EXPECT_EQ(grid->GetColAt(0), GpioPanelEx::kColPin);
    EXPECT_EQ(grid->GetColAt(1), GpioPanelEx::kColFunction);
    EXPECT_EQ(grid->GetColAt(2), GPIO_GRID_COL_MUX);
    ASSERT_EQ(grid->GetNumberRows(), 4);
    EXPECT_EQ(grid->GetRowLabelValue(3), "gpio0a3");
    EXPECT_EQ(_page->SearchBox()->GetDescriptiveText(), "Search io command for gpio,input help to show usage");

    auto labels_of = [](wxMenu* menu) {
        std::vector<std::pair<int, std::string>> items;
        for (wxMenuItem* item : menu->GetMenuItems()) items.emplace_back(item->GetId(), item->GetItemLabel().utf8_string());
        return items;
    };
    EXPECT_EQ(labels_of(_page->GridMenu()),
              (std::vector<std::pair<int, std::string>>{{90, "Read"}, {91, "Modify"}, {92, "Clear"}}));
    EXPECT_EQ(labels_of(_page->ListMenu()),
              (std::vector<std::pair<int, std::string>>{{95, "Clear"}, {96, "Search Help"}}));

    // Without a board Read and Modify are greyed; Clear always works.
    auto enabled = [&](int id) {
        _page->GridMenu()->UpdateUI(_page);
        return _page->GridMenu()->IsEnabled(id);
    };
    EXPECT_FALSE(enabled(90));
    EXPECT_FALSE(enabled(91));
    EXPECT_TRUE(enabled(92));
    Connect();
    EXPECT_TRUE(enabled(90));
    EXPECT_TRUE(enabled(91));

    // The menu opens only for exactly one selected row, and its commands act
    // on that row.
    grid->ClearSelection();
    EXPECT_FALSE(_page->TakeMenuRow());
    EXPECT_EQ(_page->MenuRow(), -1);
    grid->SelectRow(1);
    grid->SelectRow(2, true);
    EXPECT_FALSE(_page->TakeMenuRow());
    for (int c = 0; c < 10; ++c) grid->SetCellValue(2, c, "x");
    grid->SetCellValue(1, 1, "y");
    ChooseRow(2);
    Menu(GpioPanelEx::POPMENU_CLEAR);
    EXPECT_EQ(Row(2), std::vector<std::string>(8, ""));
    EXPECT_EQ(grid->GetCellValue(2, GpioPanelEx::kColFunction), "");
    EXPECT_EQ(grid->GetCellValue(2, GpioPanelEx::kColPin), "x");  // the chip's, not a reading
    EXPECT_EQ(grid->GetCellValue(1, 1), "y");
}

TEST_F(GpioPage, SearchBoxAndResultMenu) {
    OpenWithChip();
    wxTextCtrl* result = _page->ResultBox();
    auto search = [&](const char* text) { Search(text); };
    search("HELP");
    EXPECT_EQ(from_wx(result->GetValue()), HELP_MSG);
    search("gpio0a1 ext");
    const std::string found =
        "===============gpio0a1================\n//read gpio input value\nread gpio: io -4 0xfd8a0070;";
    EXPECT_EQ(from_wx(result->GetValue()), found);
    search("gpio0[");  // not a pattern: the box keeps its text
    EXPECT_EQ(from_wx(result->GetValue()), found);
    search("Gpio7");
    EXPECT_EQ(from_wx(result->GetValue()), "Not found any gpio can match with gpio7");

    Menu(GpioPanelEx::POPMENU_LIST_CLEAR);
    EXPECT_TRUE(result->IsEmpty());
    Menu(GpioPanelEx::POPMENU_LIST_HELP);
    EXPECT_EQ(from_wx(result->GetValue()), HELP_MSG);

    // Opening another chip starts over.
    _page->SearchBox()->SetValue("gpio0");
    OpenChip("HVT100");
    EXPECT_TRUE(result->IsEmpty());
    EXPECT_TRUE(_page->SearchBox()->IsEmpty());
    EXPECT_EQ(_page->Grid()->GetNumberRows(), 4);
}

TEST_F(GpioPage, ReadShowsLinesAndCells) {
    OpenWithChip();
    Connect();
    BatchRecorder recorder;
    _page->Grid()->SetCellValue(1, GPIO_GRID_COL_DS, "kept");

    Read(0);
    EXPECT_EQ(OutputLines(), kReadGpio0a0);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "up", "level2", "schmitt", "output", "low", "1.8V", "High"}));
    Search("gpio0a0 pull|smt|dr");
    save_screenshot(_frame, "gpio_page.png");

    // The joined pull value 2 + (1 << 2) = 6 is "weak"; a missing record
    // leaves its cell as it was. The newest batch goes on top.
    Read(1);
    std::vector<std::string> expected = {
        "gpio0a1    get iomux    cmd=io -l 4 0xfd5f8000    val=2",
        "gpio0a1    get ext port    cmd=io -l 4 0xfd8a0070    val=0",
        "gpio0a1    get 1.8 vsel    cmd=io -l 4 0xfdc20148    val=0",
        "gpio0a1    get 3.3 vsel    cmd=io -l 4 0xfdc2014c    val=1",
        "gpio0a1    get pull    cmd0=io -l 4 0xfd5f9004    cmd1=io -l 4 0xfd5f9008    val=6",
        "gpio0a1    get drive_strength    data is not existed",
        "gpio0a1    get schmitt    data is not existed",
        "gpio0a1    get io dir    data is not existed",
        "gpio0a1    get output signal    data is not existed",
    };
    expected.insert(expected.end(), kReadGpio0a0.begin(), kReadGpio0a0.end());
    EXPECT_EQ(OutputLines(), expected);
    EXPECT_EQ(Row(1), (std::vector<std::string>{"", "weak", "kept", "", "", "", "3.3V", "Low"}));
    EXPECT_EQ(recorder.batches.size(), 2u);
}

// A write refused because the journal cannot be written: one question for
// the whole Modify, the Output and the message say why, the board keeps its
// settings.
TEST_F(GpioPage, ModifyRefusedForTheJournalSaysWhy) {
    OpenWithChip();
    Connect();
    Read(0);
    // Today's journal is taken by a folder: it cannot be opened, whoever
    // runs the test.
    const std::filesystem::path journal = dated_log_file(_dir->path(), "writes");
    std::filesystem::create_directories(journal);
    const std::string refusal =
        "The write journal " + journal.string() + " cannot be written (Is a directory): nothing was written to the board";
    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_WRITE_PORT), AnswerProperties([](GpioPropDlgEx* d) {
                      d->Choice(GPIO_PROP_PULL)->SetStringSelection("down");
                      d->Choice(GPIO_PROP_DS)->SetStringSelection("level0");
                  }),
                  expect_question(refusal, false), ExpectMessage(refusal, wxICON_WARNING));
    pump();
    const std::vector<std::string> lines = OutputLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"gpio0a0    set pull as down    cmd=io -4 0xfd5f9000 0x30002    exception!!!",
                                        "gpio0a0    set drive strength as level0    cmd=io -4 0xfd5f9100 0x30000    "
                                        "exception!!!",
                                        "gpio0a0    " + refusal}));
    EXPECT_EQ(Field(0xfd5f9000, 0, 2), 1u);
    EXPECT_EQ(Field(0xfd5f9100, 0, 2), 2u);
    EXPECT_EQ(Row(0)[GPIO_GRID_COL_PULL], "up");
}

// This board's summary says nothing of gpio0a0's domain: a supply that
// cannot be told is asked about, and answered "Write anyway" here.
ExpectMessage supply_untold(const std::string& volt) {
    return expect_question("Setting gpio0a0's Vsel to " + volt + " sets ", true).Starting();
}

TEST_F(GpioPage, ModifyWritesChangedSettings) {
    OpenWithChip();
    Connect();
    Read(0);
    size_t before = OutputLines().size();
    BatchRecorder recorder;

    // No change: an empty batch, and still "Modify Done".
    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_WRITE_PORT), AnswerProperties([](GpioPropDlgEx* d) {
                      EXPECT_EQ(d->GetTitle(), "gpio0a0 Property");
                      const char* shown[] = {"up", "level2", "schmitt", "output", "low", "1.8V"};
                      for (int p = 0; p < GPIO_PROP_COUNT; ++p)
                          EXPECT_EQ(d->Choice(static_cast<GpioProperty>(p))->GetStringSelection(), shown[p]);
                  }),
                  expect_info("Modify Done"));
    pump();
    ASSERT_EQ(recorder.batches.size(), 1u);
    EXPECT_TRUE(recorder.batches[0].empty());
    EXPECT_EQ(OutputLines().size(), before);

    // The row shows a name in other letters: the drop-down still selects it,
    // and since the name differs from the cell it is written again.
    _page->Grid()->SetCellValue(0, GPIO_GRID_COL_PULL, "UP");
    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_WRITE_PORT), AnswerProperties([](GpioPropDlgEx* d) {
                      EXPECT_EQ(d->Choice(GPIO_PROP_PULL)->GetStringSelection(), "up");
                      d->Choice(GPIO_PROP_DS)->SetStringSelection("level0");
                      d->Choice(GPIO_PROP_VSEL)->SetStringSelection("3.3V");
                  }),
                  supply_untold("3.3V"), expect_info("Modify Done"));
    pump();
    std::vector<std::string> lines = {
        "gpio0a0    set pull as up    cmd=io -4 0xfd5f9000 0x30001",
        "gpio0a0    set drive strength as level0    cmd=io -4 0xfd5f9100 0x30000",
        "gpio0a0    set 1.8V as off    cmd=io -4 0xfdc20140 0x10000",
        "gpio0a0    set 3.3V as on    cmd=io -4 0xfdc20144 0x10001",
    };
    EXPECT_EQ(recorder.batches.back(), lines);
    auto output = OutputLines();
    ASSERT_GE(output.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(output.begin(), output.begin() + 4), lines);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "up", "level0", "schmitt", "output", "low", "3.3V", "High"}));
    EXPECT_EQ(Field(0xfd5f9100, 0, 2), 0u);
    EXPECT_EQ(Field(0xfdc20140, 0, 1), 0u);
    EXPECT_EQ(Field(0xfdc20144, 0, 1), 1u);

    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_WRITE_PORT),
                  AnswerProperties([](GpioPropDlgEx* d) { d->Choice(GPIO_PROP_VSEL)->SetStringSelection("1.8V"); }),
                  supply_untold("1.8V"), expect_info("Modify Done"));
    pump();
    EXPECT_EQ(recorder.batches.back(), (std::vector<std::string>{
                                           "gpio0a0    set 1.8V as on    cmd=io -4 0xfdc20140 0x10001",
                                           "gpio0a0    set 3.3V as off    cmd=io -4 0xfdc20144 0x10000",
                                       }));
    EXPECT_EQ(Field(0xfdc20140, 0, 1), 1u);
    EXPECT_EQ(Field(0xfdc20144, 0, 1), 0u);
    Read(0);
    EXPECT_EQ(Row(0)[GPIO_GRID_COL_VSEL], "1.8V");

    // Closing the dialog without Apply: nothing written, posted or shown.
    size_t batches = recorder.batches.size();
    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_WRITE_PORT),
                  AnswerProperties([](GpioPropDlgEx* d) { d->Choice(GPIO_PROP_DS)->SetStringSelection("level3"); },
                                   wxID_CANCEL));
    pump();
    EXPECT_EQ(recorder.batches.size(), batches);
    EXPECT_EQ(Field(0xfd5f9100, 0, 2), 0u);
}

TEST_F(GpioPage, FailingSecondArrayWriteKeepsTheFirst) {
    OpenWithChip();
    Connect();
    ChooseRow(2);
    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_WRITE_PORT), AnswerProperties([](GpioPropDlgEx* d) {
                      EXPECT_EQ(d->Choice(GPIO_PROP_PULL)->GetSelection(), wxNOT_FOUND);
                      EXPECT_EQ(d->Choice(GPIO_PROP_DS)->GetCount(), 0u);
                      d->Choice(GPIO_PROP_PULL)->SetStringSelection("up");
                  }),
                  expect_info("Modify Done"));
    pump();
    EXPECT_EQ(OutputLines(), (std::vector<std::string>{"gpio0a2    set pull as up    cmd0=io -4 0xfd5f900c 0x30001"
                                                       "    exception!!!"}));
    EXPECT_EQ(Field(0xfd5f900c, 0, 2), 1u);
    EXPECT_EQ(Row(2)[GPIO_GRID_COL_PULL], "");
}

TEST_F(GpioPage, RightClickOnAnUnselectedRowOpensItsMenu) {
    OpenWithChip();
    Connect();
    wxGrid* grid = _page->Grid();
    grid->ClearSelection();
    grid->SelectRow(0);
    pump();
    // A real right click on the third row; the menu that opens is closed
    // again with Escape.
    wxRect cell = grid->CellToRect(2, GPIO_GRID_COL_PULL);
    wxPoint at = grid->GetGridWindow()->ClientToScreen(grid->CalcScrolledPosition(cell.GetPosition()) + wxPoint(5, 5));
    wxTimer close_menu;
    close_menu.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_ESCAPE); });
    close_menu.Start(300);
    wxUIActionSimulator input;
    input.MouseMove(at);
    pump(100);
    input.MouseClick(wxMOUSE_BTN_RIGHT);
    pump(800);
    close_menu.Stop();
    EXPECT_EQ(_page->MenuRow(), 2);
    wxArrayInt rows = grid->GetSelectedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], 2);
}

TEST_F(GpioPage, ClickOnTheMagnifierSearches) {
    OpenWithChip();
    wxSearchCtrl* box = _page->SearchBox();
    box->SetValue("HELP");
    _page->ResultBox()->Clear();
    pump();
    // A real click on the magnifier at the left end of the box.
    wxPoint at = box->ClientToScreen(wxPoint(box->FromDIP(14), box->GetClientSize().y / 2));
    wxUIActionSimulator input;
    input.MouseMove(at);
    pump(100);
    input.MouseClick();
    pump(300);
    EXPECT_EQ(from_wx(_page->ResultBox()->GetValue()), HELP_MSG);
}

// Real keys in the search box: the first key of a new text takes the old
// answer away, and Return searches with either form of the GPIO's name.
TEST_F(GpioPage, TypedSearchStartsOverAndTakesBothNameForms) {
    OpenWithChip();
    wxSearchCtrl* box = _page->SearchBox();
    wxTextCtrl* result = _page->ResultBox();
    const std::string found =
        "===============gpio0a1================\n//read gpio input value\nread gpio: io -4 0xfd8a0070;";
    for (const char* typed : {"gpio0_a1 ext", "gpio0a1 ext"}) {
        SCOPED_TRACE(typed);
        Search("Gpio7");
        ASSERT_EQ(from_wx(result->GetValue()), "Not found any gpio can match with gpio7");
        _frame->Raise();
        box->SetFocus();
        box->SelectAll();
        pump();
        wxUIActionSimulator input;
        input.Text(typed);
        for (int i = 0; i < 200 && box->GetValue() != typed; ++i) pump(10);
        ASSERT_EQ(from_wx(box->GetValue()), typed);
        EXPECT_TRUE(result->IsEmpty()) << from_wx(result->GetValue());
        if (std::string(typed) == "gpio0_a1 ext") save_screenshot(_frame, "gpio_search_typed.png");
        input.Char(WXK_RETURN);
        for (int i = 0; i < 200 && result->IsEmpty(); ++i) pump(10);
        EXPECT_EQ(from_wx(result->GetValue()), found);
    }
    save_screenshot(_frame, "gpio_search_underscore_name.png");
}

TEST_F(GpioPage, ChineseReadScreenshot) {
    OpenWithChip("cn");
    Connect();
    EXPECT_EQ(_page->Grid()->GetColLabelValue(0).utf8_string(), "GPIO功能");
    EXPECT_EQ(_page->GridMenu()->GetLabel(GpioPanelEx::POPMENU_WRITE_PORT).utf8_string(), "修改");
    Read(0, wxString::FromUTF8("读取完成"));
    EXPECT_EQ(OutputLines(), kReadGpio0a0);
    Search("gpio0a0 pull|smt|dr");
    save_screenshot(_frame, "gpio_page_cn.png");

    ChooseRow(0);
    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_WRITE_PORT), AnswerProperties([](GpioPropDlgEx* d) {
                      EXPECT_EQ(d->GetTitle().utf8_string(), "gpio0a0属性");
                  }),
                  expect_info(wxString::FromUTF8("修改完成")));
}

TEST_F(GpioPage, BoardGoneBeforeTheCommandIsAFailureOfEveryStep) {
    OpenWithChip();
    Connect();
    Read(0);
    ASSERT_TRUE(_device->Disconnect());
    auto row = Row(0);

    // Reached without the menu's enabling: nothing may show as the board's
    // state, and the message says that the reads failed.
    ChooseRow(0);
    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_READ_PORT),
                  expect_error("Read Done, but some reads failed: see the Output page"));
    pump();
    std::vector<std::string> expected = {
        "gpio0a0    get iomux    cmd=io -l 4 0xfd5f8000    exception!!!",
        "gpio0a0    get ext port    cmd=io -l 4 0xfd8a0070    exception!!!",
        "gpio0a0    get 1.8 vsel    cmd=io -l 4 0xfdc20140    exception!!!",
        "gpio0a0    get 3.3 vsel    cmd=io -l 4 0xfdc20144    exception!!!",
        "gpio0a0    get pull    cmd=io -l 4 0xfd5f9000    exception!!!",
        "gpio0a0    get drive_strength    cmd=io -l 4 0xfd5f9100    exception!!!",
        "gpio0a0    get schmitt    cmd=io -l 4 0xfd5fa000    exception!!!",
        "gpio0a0    get io dir    cmd=io -l 4 0xfd8a0008    exception!!!",
        "gpio0a0    get output signal    cmd=io -l 4 0xfd8a0000    exception!!!",
    };
    auto lines = OutputLines();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), expected);
    // What the row showed came from the board before; none of it passes for this reading.
    ASSERT_EQ(row[GPIO_GRID_COL_PULL], "up");
    EXPECT_EQ(Row(0), std::vector<std::string>(GPIO_GRID_COL_COUNT));

    wxTEST_DIALOG(Menu(GpioPanelEx::POPMENU_WRITE_PORT),
                  AnswerProperties([](GpioPropDlgEx* d) { d->Choice(GPIO_PROP_PULL)->SetStringSelection("down"); }),
                  expect_info("Modify Done"));
    pump();
    EXPECT_EQ(OutputLines().front(), "gpio0a0    set pull as down    cmd=io -4 0xfd5f9000 0x30002    exception!!!");
    EXPECT_EQ(Row(0)[GPIO_GRID_COL_PULL], "");
}

// ---------------------------------------------------------------- Read All

namespace {

// The sample HV2200 and its staged board, for Read All over many rows.
class GpioReadAll : public GpioPage {
protected:
    void OpenSample(const std::string& language = "eng") {
        Open(default_config(language));
        OpenChip("HV2200");
        _page = _frame->FindPage<GpioPanelEx>(_frame->DebugNotebook(), language == "cn" ? "GPIO" : "Gpio");
        ASSERT_NE(_page, nullptr);
        auto* notebook = _frame->DebugNotebook();
        notebook->SetSelection(notebook->GetPageIndex(_page));
        pump();
    }

    void ConnectTo(const Json& patch = nullptr) {
        Json profile = Json::parse(std::ifstream(std::filesystem::path(LUMARO_BUILD_DIR) / "boards" / "board.json"));
        profile["boards"] = Json::array({{{"serial", "HV2200SIM01"}, {"state", "device"}}});
        if (!patch.is_null()) profile.merge_patch(patch);
        _board = std::make_unique<BoardSim>(profile);
        _device = std::make_unique<AdbDevice>(_board->program_dir());
        ASSERT_TRUE(_device->Connect(_board->serial()));
        _page->SetDevice(_device.get());
    }

    void ClickReadAll() {
        wxCommandEvent event(wxEVT_BUTTON, _page->ReadAllButton()->GetId());
        event.SetEventObject(_page->ReadAllButton());
        _page->ReadAllButton()->ProcessWindowEvent(event);
    }

    std::vector<std::vector<std::string>> Rows() const {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < _page->Grid()->GetNumberRows(); ++r) rows.push_back(Row(r));
        return rows;
    }
};

}  // namespace

TEST_F(GpioReadAll, FillsEveryRowAsSingleReadsDo) {
    OpenWithChip();
    EXPECT_EQ(from_wx(_page->ReadAllButton()->GetLabel()), "Read All");
    _page->ReadAllButton()->UpdateWindowUI();
    EXPECT_FALSE(_page->ReadAllButton()->IsEnabled());
    Connect();
    _page->ReadAllButton()->UpdateWindowUI();
    EXPECT_TRUE(_page->ReadAllButton()->IsEnabled());

    // What single Reads give, row by row.
    _page->Grid()->SetCellValue(3, GPIO_GRID_COL_PULL, "kept");
    std::vector<std::vector<std::string>> single;
    for (int row = 0; row < 4; ++row) {
        Read(row);
        single.push_back(Row(row));
    }
    const std::size_t single_lines = OutputLines().size();
    for (int row = 0; row < 4; ++row) _page->ClearRow(row);
    _page->Grid()->SetCellValue(3, GPIO_GRID_COL_PULL, "kept");
    _frame->Output()->Clear();
    // The IO domain page's mark stays on its cell, as through a single Read.
    _page->MarkVselMismatch({"gpio0a0"});

    wxTEST_DIALOG(ClickReadAll(), expect_info("Read Done"));
    pump();
    std::vector<std::vector<std::string>> all;
    for (int row = 0; row < 4; ++row) all.push_back(Row(row));
    EXPECT_EQ(all, single);
    EXPECT_EQ(Row(3)[GPIO_GRID_COL_PULL], "kept");  // nothing decides it: kept, as a single Read keeps it
    EXPECT_EQ(_page->Grid()->GetCellBackgroundColour(0, GPIO_GRID_COL_VSEL), GpioPanelEx::MismatchColour());
    EXPECT_NE(_page->Grid()->GetCellBackgroundColour(1, GPIO_GRID_COL_VSEL), GpioPanelEx::MismatchColour());
    // One batch: every GPIO's lines in row order.
    const std::vector<std::string> out = OutputLines();
    ASSERT_GE(out.size(), kReadGpio0a0.size());
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kReadGpio0a0.size())),
              kReadGpio0a0);
    EXPECT_EQ(out.size(), single_lines);
    // The pins are the chip's (gpio0a3's pin is not a usable one); the
    // functions come from the IOMUX read first.
    using PF = std::pair<std::string, std::string>;
    EXPECT_EQ(PinAndFunction(0), PF("A1", "gpio0_a0"));
    EXPECT_EQ(PinAndFunction(1), PF("A2", "uart0_rx_m0"));
    EXPECT_EQ(Row(1)[GPIO_GRID_COL_MUX], "");  // not in its GPIO function, as the function says
    EXPECT_EQ(PinAndFunction(3), PF("", ""));
    save_screenshot(_frame, "gpio_read_all.png");
}

TEST_F(GpioReadAll, SampleChipInSeveralBatchesWithTheCountShown) {
    OpenSample();
    ConnectTo();
    _page->SetReadAllBatchWords(32);
    std::vector<std::string> counts;
    g_on_progress_dialog_created = [&](ProgressDlg& dialog) {
        counts.push_back(from_wx(dialog.m_count_text->GetLabel()));
        EXPECT_EQ(from_wx(dialog.m_btn_cancel->GetLabel()), "Cancel");
        EXPECT_EQ(from_wx(dialog.m_msg_text->GetLabel()), "Reading every GPIO...");
    };
    BatchRecorder recorder;
    wxTEST_DIALOG(ClickReadAll(), expect_info("Read Done"));
    g_on_progress_dialog_created = nullptr;
    pump();
    EXPECT_EQ(counts, std::vector<std::string>{"0 / 122"});
    // The lines came batch by batch, while the dialog was up.
    EXPECT_GT(recorder.batches.size(), 3u);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 122u);
    for (const auto& row : rows) EXPECT_FALSE(row[GPIO_GRID_COL_PULL].empty());
    // gpio1b2, as lumaro-cli reads it.
    int b2 = 0;
    while (b2 < _page->Grid()->GetNumberRows() && _page->Grid()->GetRowLabelValue(b2) != "gpio1b2") ++b2;
    EXPECT_EQ(Row(b2), (std::vector<std::string>{"", "pull_up", "8mA", "noschmitt", "input", "low", "3.3V", "High"}));
    EXPECT_EQ(PinAndFunction(b2), (std::pair<std::string, std::string>("A12", "UART2_TX_M0")));
    _frame->SetSize(1400, 1000);
    save_screenshot(_frame, "gpio_read_all_hv2200.png");
}

// The board's shell ends partway through: the rows it read are filled, the
// steps it lost are empty, and the message says some reads failed.
TEST_F(GpioReadAll, BoardThatDiesHalfwayEmptiesWhatWasLost) {
    OpenSample();
    ConnectTo({{"faults", {{"die_after_commands", 60}}}});
    wxTEST_DIALOG(ClickReadAll(), ExpectMessage("Read Done, but some reads failed: see the Output page", wxICON_ERROR));
    pump();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 122u);
    EXPECT_FALSE(rows.front()[GPIO_GRID_COL_PULL].empty());
    EXPECT_TRUE(rows.back()[GPIO_GRID_COL_PULL].empty());
    const std::vector<std::string> out = OutputLines();
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const std::string& l) { return gpio_line_failed(l); }));
}

// A slow board (each exchange answers late) read one GPIO per exchange: the
// dialog is up long enough to cancel by a real click, or by Escape.
TEST_F(GpioReadAll, CancelLeavesEveryRowAsItWas) {
    struct Case {
        const char* language;
        CancelWhenShown::By by;
        const char* shot;
        const char* cancel;
        const char* line;
    } cases[] = {
        {"eng", CancelWhenShown::By::click, "gpio_read_all_progress.png", "Cancel",
         "Read All cancelled: no row was changed"},
        {"cn", CancelWhenShown::By::escape, "gpio_read_all_progress_cn.png", "取消", "全部读取已取消:未改动任何行"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        OpenSample(c.language);
        ConnectTo({{"faults", {{"late_reply_ms", 200}}}});
        _page->SetReadAllBatchWords(1);
        EXPECT_EQ(from_wx(_page->ReadAllButton()->GetLabel()), c.language == std::string("cn") ? "全部读取" : "Read All");
        _page->Grid()->SetCellValue(0, GPIO_GRID_COL_PULL, "before");
        const auto before = Rows();
        {
            CancelWhenShown cancel(c.by, c.shot);
            ClickReadAll();  // no message box: an unexpected one fails the test
            EXPECT_TRUE(cancel.acted());
            EXPECT_EQ(cancel.cancel_label, c.cancel);
            EXPECT_TRUE(cancel.count_shown.ends_with(" / 122")) << cancel.count_shown;
        }
        pump();
        EXPECT_EQ(Rows(), before);
        const std::vector<std::string> out = OutputLines();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front(), c.line);
        // Fewer than every GPIO's lines: the work stopped early.
        EXPECT_LT(out.size(), 122u * 9u);
        TearDown();
        _page = nullptr;
    }
}
