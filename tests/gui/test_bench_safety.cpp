// What keeps a bench session safe, in the real window against the simulated
// HV2200 board: writes read back and compared, the write journal and the
// script that replays it on another board.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/uiaction.h>

#include "device/write_journal.h"
#include "gui/gui_support.h"
#include "model/log.h"
#include "pages/pin_panel.h"
#include "shell/output_panel.h"
#include "support/temp_dir.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kGpio1bMux = 0xf4230028;  // GPIO1B_IOMUX_SEL_L: A12 is gpio1b2, bits 8-11
constexpr uint32_t kGpio0aMux = 0xf4230020;  // the second IOMUX block

// The sample board that goes with HV2200; A12 starts as UART2_TX_M0 (mux 1).
Json hv2200_board(const Json& patch = nullptr) {
    Json board = Json::parse(std::ifstream(fs::path(LUMARO_BUILD_DIR) / "boards" / "board.json"));
    if (!patch.is_null()) board.merge_patch(patch);
    return board;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BenchSafety : public FrameFixture {
protected:
    void OpenBoard(const Json& profile, Json config = default_config()) {
        OpenWith([&](ProgramDir& dir) { dir.InstallBoard(profile); }, config);
        OpenChip("HV2200");
        Command(TOOL_CONNECT);
        ASSERT_TRUE(_frame->Connected());
        _pins = _frame->FindPage<PinPanelEx>(_frame->DebugNotebook(), "Pin");
        ASSERT_NE(_pins, nullptr);
    }

    int PinRow(const std::string& pin) const {
        for (int r = 0; r < _pins->Grid()->GetNumberRows(); ++r)
            if (_pins->Grid()->GetCellValue(r, PIN_GRID_COL_PIN) == to_wx(pin)) return r;
        ADD_FAILURE() << "no row " << pin;
        return 0;
    }

    // Double-clicks the pin's function of that mux value and answers Yes;
    // a warning, when given, must follow.
    void SetFunction(const std::string& pin, int mux, const wxString& warning = {}) {
        const int row = PinRow(pin);
        const int col = PIN_GRID_COL_FUNCTION + mux;
        const wxString question = "Would you like to set " + _pins->Grid()->GetCellValue(row, col) + "?";
        wxGridEvent event(_pins->Grid()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, _pins->Grid(), row, col);
        if (warning.empty()) {
            wxTEST_DIALOG(_pins->Grid()->GetEventHandler()->ProcessEvent(event), expect_question(question, true));
        } else {
            wxTEST_DIALOG(_pins->Grid()->GetEventHandler()->ProcessEvent(event), expect_question(question, true),
                          ExpectMessage(warning, wxICON_WARNING));
        }
    }

    // The function columns of the pin's row in the route colour.
    std::vector<int> GreenMux(const std::string& pin) const {
        std::vector<int> muxes;
        const int row = PinRow(pin);
        for (int mux = 0; mux < PIN_GRID_FUNCTION_COUNT; ++mux)
            if (_pins->Grid()->GetCellBackgroundColour(row, PIN_GRID_COL_FUNCTION + mux) == PinPanelEx::RouteColour())
                muxes.push_back(mux);
        return muxes;
    }

    PinPanelEx* _pins = nullptr;
};

}  // namespace

TEST_F(BenchSafety, AWriteTheBoardDidNotTakeIsAWarning) {
    // A12's mux field cannot change on this board.
    const Json stuck = {{"read_only_bits", {{"0xf4230028", "0x00000f00"}}}};
    struct Case {
        const char* what;
        bool verify;
        std::vector<int> green;  // what the row shows afterwards
    } cases[] = {
        {"read back", true, {1}},
        {"VERIFY_WRITES off: the write counts as done", false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json config = default_config();
        config["VERIFY_WRITES"] = c.verify;
        OpenBoard(hv2200_board(stuck), config);
        if (c.verify) {
            SetFunction("A12", 0,
                        "The board did not take the write: GPIO1B_IOMUX_SEL_L should hold 0x0 in the written bits "
                        "but holds 0x1");
        } else {
            SetFunction("A12", 0);
        }
        EXPECT_EQ(GreenMux("A12"), c.green);
        EXPECT_EQ(_dir->ReadRegister(kGpio1bMux), 0x1100u);
        // A write the board takes gives no warning.
        SetFunction("A1", 1);
        EXPECT_EQ(GreenMux("A1"), std::vector<int>{1});
        TearDown();
    }
}

TEST_F(BenchSafety, ChineseWarning) {
    Json config = default_config("cn");
    OpenWith([&](ProgramDir& dir) { dir.InstallBoard(hv2200_board({{"read_only_bits", {{"0xf4230028", "0xf00"}}}})); },
             config);
    OpenChip("HV2200");
    Command(TOOL_CONNECT);
    _pins = _frame->FindPage<PinPanelEx>(_frame->DebugNotebook(), "Pin");
    ASSERT_NE(_pins, nullptr);
    const int row = PinRow("A12");
    wxGridEvent event(_pins->Grid()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, _pins->Grid(), row, PIN_GRID_COL_FUNCTION);
    wxTEST_DIALOG(_pins->Grid()->GetEventHandler()->ProcessEvent(event),
                  expect_question(wxString::FromUTF8("确定要设置gpio1_b2?"), true),
                  ExpectMessage(wxString::FromUTF8("板子未接受写入:GPIO1B_IOMUX_SEL_L 的写入位应为 0x0,实际为 0x1"),
                                wxICON_WARNING));
}

TEST_F(BenchSafety, JournalAndScriptReplayOnAFreshBoard) {
    OpenBoard(hv2200_board());
    SetFunction("A12", 0);  // UART2_TX_M0 back to gpio1_b2
    SetFunction("A1", 1);   // gpio0_b6 to GMAC_RXD3_M0
    SetFunction("A3", 1);

    // Every write is in today's journal with its comment and its line.
    const std::string journal = file_text(dated_log_file(_dir->path(), "writes"));
    // Each on record before it went out, its outcome after it.
    const std::regex a12("  HV2200  Pin: gpio1_b2 on A12  \\(sent as write ([0-9]+-[0-9]+)\\)\nio -4 0xf4230028 0xf000000\n"
                         "# write \\1: read back 0x00001000\n");
    EXPECT_TRUE(std::regex_search(journal, a12)) << journal;
    EXPECT_NE(journal.find("Pin: GMAC_RXD3_M0 on A1"), std::string::npos) << journal;
    // The board each went to: the adb serial taken at Connect.
    EXPECT_NE(journal.find("  adb " + _dir->Board()->serial() + "  HV2200  Pin: gpio1_b2 on A12"), std::string::npos)
        << journal;

    TempDir out;
    const fs::path script = out.path() / "writes.sh";
    wxTEST_DIALOG(Command(MENU_PRJ_SAVE_WRITES), SaveAs(script), expect_info("Saved 3 writes"));
    const std::string text = file_text(script);
    ASSERT_TRUE(text.starts_with("#!/system/bin/sh\n")) << text;
    EXPECT_NE(text.find("io -4 0xf4230028 0xf000000\n"), std::string::npos) << text;

    // Through the real adb client into a board that never saw the program.
    BoardSim fresh(hv2200_board());
    ToolRun replay = fresh.adb({"-s", fresh.serial(), "shell"}, text);
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    // Both IOMUX blocks the writes went to (A1 and A3 are in the first).
    for (uint32_t block : {0xf41a0000u, kGpio0aMux})
        for (uint32_t address = block; address < block + 0x60; address += 4)
            EXPECT_EQ(fresh.read_register(address), _dir->ReadRegister(address)) << std::hex << address;
    EXPECT_EQ(fresh.read_register(kGpio1bMux), 0x1000u);
}

// The question asked when the journal cannot be written: its text, and the
// buttons that say what each answer does.
class JournalQuestion : public wxExpectModalBase<wxMessageDialog> {
public:
    JournalQuestion(const std::string& text, int answer) : _text(text), _answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage().utf8_string(), _text);
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxICON_WARNING);
        EXPECT_EQ(dialog->GetYesLabel(), "Write without journal");
        EXPECT_EQ(dialog->GetNoLabel(), "Cancel");
        return _answer;
    }

private:
    std::string _text;
    int _answer;
};

TEST_F(BenchSafety, NoWriteWithoutJournalUnlessTheUserSaysSo) {
    // Today's journal is taken by a folder: it cannot be opened, whoever
    // runs the test.
    OpenWith([](ProgramDir& dir) {
        dir.InstallBoard(hv2200_board());
        fs::create_directories(dated_log_file(dir.path(), "writes"));
    });
    OpenChip("HV2200");
    Command(TOOL_CONNECT);
    ASSERT_TRUE(_frame->Connected());
    _pins = _frame->FindPage<PinPanelEx>(_frame->DebugNotebook(), "Pin");
    ASSERT_NE(_pins, nullptr);
    const std::string refusal = "The write journal " + dated_log_file(_dir->path(), "writes").string() +
                                " cannot be written (Is a directory): nothing was written to the board";
    const int row = PinRow("A12");
    auto set_gpio = [&] {
        wxGridEvent event(_pins->Grid()->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, _pins->Grid(), row, PIN_GRID_COL_FUNCTION);
        _pins->Grid()->GetEventHandler()->ProcessEvent(event);
    };

    // Cancel: nothing reaches the board, and the error says why.
    wxTEST_DIALOG(set_gpio(), expect_question("Would you like to set gpio1_b2?", true),
                  JournalQuestion(refusal, wxID_NO), expect_error("Write IOmux failed").WithDetail(refusal));
    EXPECT_EQ(_dir->ReadRegister(kGpio1bMux), 0x1100u);
    EXPECT_TRUE(GreenMux("A12").empty());  // no route coloured as set

    // Write without journal: the write goes to the board, and the answer
    // holds for the rest of the session.
    wxTEST_DIALOG(set_gpio(), expect_question("Would you like to set gpio1_b2?", true),
                  JournalQuestion(refusal, wxID_YES));
    EXPECT_EQ(_dir->ReadRegister(kGpio1bMux), 0x1000u);
    EXPECT_EQ(GreenMux("A12"), std::vector<int>{0});
    SetFunction("A1", 1);  // only its own question
    EXPECT_EQ(GreenMux("A1"), std::vector<int>{1});
    save_screenshot(_frame, "bench_safety_without_journal.png");
    // Not in a file, but still in this run's script.
    EXPECT_EQ(_frame->Journal()->entries().size(), 2u);
}

TEST_F(BenchSafety, SnapshotThenAChangeBehindOurBackThenCompare) {
    OpenBoard(hv2200_board());
    EXPECT_TRUE(Enabled(MENU_FUN_SAVE_SNAPSHOT));  // it reads the board itself
    EXPECT_TRUE(Enabled(MENU_FUN_COMPARE_SNAPSHOT));

    TempDir out;
    const fs::path file = out.path() / "bench.json";
    wxTEST_DIALOG(Command(MENU_FUN_SAVE_SNAPSHOT), SaveAs(file), expect_info("Board snapshot saved"));
    const Json saved = Json::parse(std::ifstream(file));
    EXPECT_EQ(saved.at("chip"), "HV2200");
    EXPECT_FALSE(saved.at("registers").empty());
    EXPECT_EQ(saved.at("gpios").size(), 122u);  // every GPIO's pads too

    // Compared at once: nothing changed.
    wxTEST_DIALOG(Command(MENU_FUN_COMPARE_SNAPSHOT), SaveAs(file));
    EXPECT_EQ(_frame->Output()->Lines(), std::vector<std::string>{"No change since the snapshot bench.json"});

    // A12 re-muxed to its GPIO through the board's own shell.
    BoardSim* board = _dir->Board();
    ToolRun change = board->adb({"-s", board->serial(), "shell", "io -4 0xf4230028 0x0f000000"});
    ASSERT_EQ(change.status, 0) << change.err;
    // And gpio0a1 (ball D2) pulled down.
    ASSERT_EQ(board->adb({"-s", board->serial(), "shell", "io -4 0xf41a0100 0xc0008"}).status, 0);
    wxTEST_DIALOG(Command(MENU_FUN_COMPARE_SNAPSHOT), SaveAs(file));
    EXPECT_EQ(_frame->Output()->Lines(),
              (std::vector<std::string>{"Changes since the snapshot bench.json:", "    A12: UART2_TX_M0 \u2192 gpio1_b2",
                                        "    gpio0a1 pull: pull_up \u2192 pull_down"}));

    // The Pin page marks A12 and D2 alone and shows A12's GPIO routed now.
    for (int row = 0; row < _pins->Grid()->GetNumberRows(); ++row) {
        const std::string pin = from_wx(_pins->Grid()->GetCellValue(row, PIN_GRID_COL_PIN));
        EXPECT_EQ(_pins->Grid()->GetCellBackgroundColour(row, PIN_GRID_COL_PIN) == PinPanelEx::ChangedColour(),
                  pin == "A12" || pin == "D2")
            << pin;
    }
    EXPECT_EQ(GreenMux("A12"), std::vector<int>{0});

    auto* notebook = _frame->OutputNotebook();
    notebook->SetSelection(notebook->GetPageIndex(_frame->Output()));
    _frame->SetSize(1400, 1000);
    save_screenshot(_frame, "snapshot_compare_output.png");

    // A snapshot of another chip is refused before the board is read.
    Json other = saved;
    other["chip"] = "HV1100";
    std::ofstream(out.path() / "other.json") << other.dump();
    wxTEST_DIALOG(Command(MENU_FUN_COMPARE_SNAPSHOT), SaveAs(out.path() / "other.json"),
                  expect_error("The snapshot is of another chip: HV1100"));

    // A snapshot saved before pads were kept: the IOMUX alone, and a line says so.
    Json old = saved;
    old.erase("version");
    old.erase("gpios");
    std::ofstream(out.path() / "old.json") << old.dump();
    wxTEST_DIALOG(Command(MENU_FUN_COMPARE_SNAPSHOT), SaveAs(out.path() / "old.json"));
    EXPECT_EQ(_frame->Output()->Lines(),
              (std::vector<std::string>{"Changes since the snapshot old.json:",
                                        "old.json holds no pad settings (an older snapshot): only the IOMUX is compared",
                                        "    A12: UART2_TX_M0 \u2192 gpio1_b2"}));
}

// After Read IOmux every pin routes the function it selects; the toggles show
// the pins that carry a peripheral, and a signal the board routes to two pins.
TEST_F(BenchSafety, RoutedAndCollisionTogglesMeanSomethingAfterABoardRead) {
    OpenBoard(hv2200_board());
    // E6 (gpio3a4, bits 0-3 of GPIO3A_IOMUX_SEL_H at 0xf4230064) also set to UART2_TX_M1,
    // while A12 carries UART2_TX_M0.
    BoardSim* board = _dir->Board();
    ASSERT_EQ(board->adb({"-s", board->serial(), "shell", "io -4 0xf4230064 0x000f0001"}).status, 0);
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    const int all = _pins->Grid()->GetNumberRows();

    auto click = [&](wxBitmapToggleButton* toggle) {
        const bool was = toggle->GetValue();
        wxUIActionSimulator input;
        input.MouseMove(toggle->GetScreenRect().GetPosition() + toggle->GetSize() / 2);
        pump();
        input.MouseClick();
        for (int i = 0; i < 100 && toggle->GetValue() == was; ++i) pump();
        pump();
    };
    auto shown = [&] {
        std::vector<std::string> pins;
        for (int r = 0; r < _pins->Grid()->GetNumberRows(); ++r)
            pins.push_back(from_wx(_pins->Grid()->GetCellValue(r, PIN_GRID_COL_PIN)));
        std::sort(pins.begin(), pins.end());
        return pins;
    };
    click(_pins->RouteToggle());
    std::vector<std::string> routed = shown();
    EXPECT_LT(routed.size(), 20u);  // not every pin, as its GPIO function used to count
    for (const char* pin : {"A12", "E6"}) EXPECT_TRUE(std::count(routed.begin(), routed.end(), pin)) << pin;
    save_screenshot(_frame, "pin_page_routed_after_read.png");

    click(_pins->RouteToggle());
    click(_pins->CollisionToggle());
    EXPECT_EQ(shown(), (std::vector<std::string>{"A12", "E6"}));
    save_screenshot(_frame, "pin_page_collision_after_read.png");
    click(_pins->CollisionToggle());
    EXPECT_EQ(_pins->Grid()->GetNumberRows(), all);
}

// The snapshot is the board at the moment it is saved: not the last Read
// IOmux, which a change behind our back has made stale.
TEST_F(BenchSafety, SaveBoardSnapshotReadsTheBoardAtThatMoment) {
    OpenBoard(hv2200_board());
    wxTEST_DIALOG(Command(MENU_FUN_READ_DATA), expect_info("Read IOmux OK"));
    BoardSim* board = _dir->Board();
    ToolRun change = board->adb({"-s", board->serial(), "shell", "io -4 0xf4230028 0x0f000000"});
    ASSERT_EQ(change.status, 0) << change.err;

    TempDir out;
    const fs::path file = out.path() / "now.json";
    wxTEST_DIALOG(Command(MENU_FUN_SAVE_SNAPSHOT), SaveAs(file), expect_info("Board snapshot saved"));
    const Json saved = Json::parse(std::ifstream(file));
    auto value_at = [&](uint32_t address) {
        for (const Json& r : saved.at("registers"))
            if (r.at("address") == address) return r.at("value").get<uint32_t>();
        return uint32_t{0xdeadbeef};
    };
    auto function_of = [&](const std::string& pin) {
        for (const Json& p : saved.at("pins"))
            if (p.at("pin") == pin) return p.at("function").is_string() ? p.at("function").get<std::string>() : "none";
        return std::string("no pin");
    };
    EXPECT_EQ(value_at(kGpio1bMux), 0x1000u);
    EXPECT_EQ(function_of("A12"), "gpio1_b2");

    Command(TOOL_DISCONNECT);
    EXPECT_FALSE(Enabled(MENU_FUN_SAVE_SNAPSHOT));  // there is no board to read
}
