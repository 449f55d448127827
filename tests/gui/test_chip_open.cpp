// Opening and closing chips from the chip dialog and the recent list.
#include <fstream>
#include <functional>

#include <wx/menu.h>

#include "gui/gui_support.h"
#include "model/chip_catalog.h"
#include "model/chip_file.h"
#include "shell/open_project_dlg.h"
#include "shell/output_panel.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

// Drives the real main window over a throwaway program folder, opening and closing chips and
// reading the title, the recent menu, the output panel and the saved settings. Chip files and
// settings go into the folder first, then the window is built on it, and menu commands are sent
// under wxTEST_DIALOG whenever a dialog must be answered. Later tests feed in files that are
// missing, cut short or malformed and check which error appears. A chip stays current until it is
// closed, even when opening it failed, so tests close it before going on.
class ChipOpen : public FrameFixture {
protected:
    // Six extra chips HVT101..HVT106, each in its own file named after it.
    void OpenWithVariants(Json config = default_config()) {
        // The folder gets its six chip files before the MainFrame below is constructed on it,
        // because the chip list is expected to be there as soon as the window is up.
        _dir = std::make_unique<ProgramDir>(config, false);
        for (int i = 1; i <= 6; ++i) {
            Json chip = ProgramDir::FixtureChip();
            chip["chip"] = "HVT10" + std::to_string(i);
            _dir->AddChipJson(chip, "HVT10" + std::to_string(i) + ".jst");
        }
        _frame = new MainFrame(nullptr, _dir->path());
        _frame->Show();
        pump();
    }
    // Gives each entry as label@id in menu order, so one comparison checks both the order and the
    // command id bound to each position, as in "HVT106@150" for the top entry.
    std::vector<std::string> RecentLabels() {
        std::vector<std::string> out;
        for (wxMenuItem* item : _frame->RecentMenu()->GetMenuItems()) {
            out.push_back(item->GetItemLabelText().utf8_string() + "@" + std::to_string(item->GetId()));
        }
        return out;
    }
    void ClickRecent(int id) {
        Command(id);
        pump();
    }
};

// Answers the chip dialog when it has nothing to offer. OnInvoked runs in place of the modal loop,
// so the error raised by AcceptSelection needs its own nested wxTEST_DIALOG. Returning wxID_CANCEL
// then ends the outer dialog without a choice.
class ChooseNothing : public wxExpectModalBase<OpenProjectDlgEx> {
protected:
    int OnInvoked(OpenProjectDlgEx* dialog) const override {
        EXPECT_EQ(dialog->ChipChoice()->GetCount(), 0u);
        wxTEST_DIALOG(EXPECT_FALSE(dialog->AcceptSelection()), expect_error("please get chip selected"));
        return wxID_CANCEL;
    }
};

}  // namespace

TEST_F(ChipOpen, SixChipsKeepTheLastFiveMostRecentFirst) {
    OpenWithVariants();
    // Each open puts its chip on top, so after HVT106 the list would hold six names; HVT101, the
    // oldest, is the one dropped.
    for (int i = 1; i <= 6; ++i) {
        OpenChip("HVT10" + std::to_string(i));
        EXPECT_EQ(_frame->GetTitle().utf8_string(),
                  "Lumaro Tool for Halvorn v9.9(Current Project:HVT10" + std::to_string(i) + ")");
        Command(MENU_PRJ_CLOSE);
    }
    EXPECT_EQ(_frame->GetTitle(), "Lumaro Tool for Halvorn v9.9");
    EXPECT_EQ(RecentLabels(), (std::vector<std::string>{"HVT106@150", "HVT105@151", "HVT104@152", "HVT103@153",
                                                        "HVT102@154"}));
    // Reopening one already listed moves it to the top and drops nothing.
    OpenChip("HVT104");
    Command(MENU_PRJ_CLOSE);
    EXPECT_EQ(RecentLabels(), (std::vector<std::string>{"HVT104@150", "HVT106@151", "HVT105@152", "HVT103@153",
                                                        "HVT102@154"}));

    // The first entry leaves the list as it is; the third moves to the top.
    ClickRecent(150);
    EXPECT_EQ(_frame->CurrentChip(), "HVT104");
    EXPECT_EQ(_frame->CurrentProjectFile(), (_dir->path() / "data" / "HVT104.jst").string());
    Command(MENU_PRJ_CLOSE);
    EXPECT_EQ(RecentLabels()[0], "HVT104@150");
    ClickRecent(152);
    EXPECT_EQ(_frame->CurrentChip(), "HVT105");
    Command(MENU_PRJ_CLOSE);
    EXPECT_EQ(RecentLabels(), (std::vector<std::string>{"HVT105@150", "HVT104@151", "HVT106@152", "HVT103@153",
                                                        "HVT102@154"}));

    // Close writes the list into the settings, most recent first.
    _frame->Close(true);
    // A top-level window is deleted later by the event loop, not inside Close, so events are
    // pumped before the settings are read. The pointer is then cleared because its window is gone.
    pump();
    _frame = nullptr;
    Json config = _dir->ReadConfig();
    ASSERT_TRUE(config.is_object());
    std::vector<std::string> names;
    // This comparison relies on Json keeping members in insertion order; an object with sorted
    // keys would give HVT102 first and lose the recency order.
    for (const auto& item : config["RECENT_FILES"].items()) names.push_back(item.key());
    EXPECT_EQ(names, (std::vector<std::string>{"HVT105", "HVT104", "HVT106", "HVT103", "HVT102"}));
    EXPECT_EQ(config["RECENT_FILES"]["HVT105"], (_dir->path() / "data" / "HVT105.jst").string());
    EXPECT_EQ(config["DEVICE"], "ADB");
    EXPECT_EQ(config.begin().key(), "APP_VERSION");
}

// The sample chips' files are named after their chips, so the recent list
// (which looks for data/<chip>.jst) reopens every one of them.
TEST_F(ChipOpen, EverySampleChipReopensFromTheRecentList) {
    Open(default_config());
    const std::vector<std::string> samples{"HV1100", "HV2200", "HV2200S", "HV5100"};
    for (const std::string& chip : samples) {
        OpenChip(chip);
        Command(MENU_PRJ_CLOSE);
    }
    // The loop below derives its id from samples.size(), so the list must hold every sample. With
    // the limit of five entries, a sixth sample would fail here.
    ASSERT_EQ(RecentLabels().size(), samples.size());
    // The list starts as HV5100, HV2200S, HV2200, HV1100. Opening the bottom one brings HV2200 to
    // the bottom next, so four rounds at the same id visit each chip once.
    for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
        // The entry at the bottom each time: it moves to the top when opened.
        const int id = MENU_PRJ_RECENT_ID_BASE + static_cast<int>(samples.size()) - 1;
        // Read before the click, since opening reorders the menu and the bottom label would then
        // name another chip.
        const std::string label = RecentLabels().back();
        const std::string chip = label.substr(0, label.find('@'));
        ClickRecent(id);
        EXPECT_TRUE(_frame->ChipOpen()) << chip;
        EXPECT_EQ(_frame->CurrentChip(), chip);
        EXPECT_EQ(_frame->CurrentProjectFile(), (_dir->path() / "data" / (chip + ".jst")).string());
        Command(MENU_PRJ_CLOSE);
    }
}

// Settings may hold more entries than the list keeps. Of C1 to C7, the first four stay in order
// and C7 takes the fifth place, so C5 and C6 are lost.
TEST_F(ChipOpen, SevenRecentEntriesAtStartKeepFirstFourAndTheLast) {
    Json config = default_config();
    for (int i = 1; i <= 7; ++i) config["RECENT_FILES"]["C" + std::to_string(i)] = "/nowhere/C" + std::to_string(i);
    Open(config);
    std::vector<std::string> labels;
    for (const auto& e : _frame->Recent().entries()) labels.push_back(e.name);
    EXPECT_EQ(labels, (std::vector<std::string>{"C1", "C2", "C3", "C4", "C7"}));
    // An entry whose file is gone reports it and stays.
    wxTEST_DIALOG(ClickRecent(151), expect_error("Project file is not existed"));
    EXPECT_EQ(_frame->Recent().size(), 5u);
    EXPECT_FALSE(_frame->ChipOpen());
}

// The dialog lists the chip by the name inside the file, but the project path is built from that
// name as data/HVT900.jst. No such file exists, as the chip sits in other_name.jst, so the recent
// entry cannot find it.
TEST_F(ChipOpen, ChipFileNamedOtherwiseOpensFromDialogOnly) {
    OpenWith(
        [](ProgramDir& dir) {
            Json chip = ProgramDir::FixtureChip();
            chip["chip"] = "HVT900";
            dir.AddChipJson(chip, "other_name.jst");
        },
        default_config(), false);
    OpenChip("HVT900");
    EXPECT_EQ(_frame->CurrentProjectFile(), (_dir->path() / "data" / "HVT900.jst").string());
    Command(MENU_PRJ_CLOSE);
    wxTEST_DIALOG(ClickRecent(MENU_PRJ_RECENT_ID_BASE), expect_error("Project file is not existed"));
    EXPECT_FALSE(_frame->ChipOpen());
}

TEST_F(ChipOpen, EmptyChipListOnlyAsksForAChip) {
    Json config = default_config();
    config.erase("APP_VERSION");  // no chip description is loaded without it
    // No wxTEST_DIALOG here: unlike a missing DATA_KEY, a missing APP_VERSION is expected to raise
    // no error at start, and the title falls back to v1.0.
    Open(config);
    EXPECT_EQ(_frame->GetTitle(), "Lumaro Tool for Halvorn v1.0");
    EXPECT_TRUE(_frame->Chips().empty());
    wxTEST_DIALOG(Command(MENU_PRJ_OPEN), ChooseNothing());
    EXPECT_FALSE(_frame->ChipOpen());
}

TEST_F(ChipOpen, BrokenChipReportsAndStaysCurrentUntilClosed) {
    OpenWith(
        [](ProgramDir& dir) {
            dir.AddChip(std::filesystem::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT200_no_pmuio.json", "HVT200.jst");
        },
        default_config(), false);
    // Put in before the open so that the count of 0 at the end proves that closing emptied the
    // panel, not that it was empty all along.
    _frame->Output()->AppendLine("kept until close");
    wxTEST_DIALOG(Command(MENU_PRJ_OPEN), ChooseChip("HVT200"), expect_error("Failed to open project"));
    EXPECT_EQ(_frame->CurrentChip(), "HVT200");
    EXPECT_TRUE(Enabled(MENU_PRJ_CLOSE));
    EXPECT_EQ(_frame->GetTitle(), "Lumaro Tool for Halvorn v9.9(Current Project:HVT200)");
    Command(MENU_PRJ_CLOSE);
    EXPECT_FALSE(_frame->ChipOpen());
    EXPECT_EQ(_frame->GetTitle(), "Lumaro Tool for Halvorn v9.9");
    EXPECT_EQ(_frame->Output()->Count(), 0);
}

// A large file is listed from its first bytes and read when its chip is
// opened: one broken past its start is in the list, and opening it says why.
TEST_F(ChipOpen, LargeFileBrokenPastItsStartFailsWhenOpened) {
    OpenWith(
        [](ProgramDir& dir) {
            // The padding alone is as long as the part parsed while listing, so with the text
            // before it the string runs past that limit. The missing closing quote and brace show
            // up only when the whole file is parsed.
            const std::string cut = R"({"chip": "HVT800", "pad": ")" + std::string(ChipCatalog::kParsedWhileListing, 'x');
            // Binary mode matters because enciphered bytes can look like line ends, which text
            // mode would translate on some platforms.
            std::ofstream(dir.path() / "data" / "HVT800.jst", std::ios::binary) << rc4_crypt("kzu", cut);
        },
        default_config(), false);
    // Stops the test here if listing already rejected the file, since the dialog would then have
    // no HVT800 to choose.
    ASSERT_TRUE(_frame->Chips().contains("HVT800"));
    wxTEST_DIALOG(Command(MENU_PRJ_OPEN), ChooseChip("HVT800"),
                  expect_error("Failed to open project")
                      .WithDetail("HVT800: no file of this chip reads as a chip description"));
    Command(MENU_PRJ_CLOSE);
    EXPECT_FALSE(_frame->ChipOpen());
}

// Each case spoils one member of a sound chip and expects the cause to name it. The numbers sit
// outside the limits in different ways: 0x1fd5f8000 needs 33 bits, offset 40 with width 2 ends at
// bit 42, and UINT64_MAX plus 2 wraps to 1, which a plain check of the sum against 32 would let
// through.
TEST_F(ChipOpen, ChipMissingWhatThePagesNeedFailsWithTheCause) {
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        const char* cause;
    } cases[] = {
        {"members not a list", [](Json& c) { c["gpio_op_data"]["members"] = "gpio0a0"; },
         "gpio_op_data.members is not an array"},
        {"no members", [](Json& c) { c["gpio_op_data"].erase("members"); }, "gpio_op_data.members is not an array"},
        {"register table not an object", [](Json& c) { c["iomux_register"] = Json::array(); },
         "iomux_register is not an object"},
        {"negative address",
         [](Json& c) { c["iomux_register"]["GRF_GPIO0A_IOMUX_L"]["address"] = -4; },
         "iomux_register.GRF_GPIO0A_IOMUX_L.address -4 is not a 32-bit address"},
        {"address past 32 bits",
         [](Json& c) { c["iomux_register"]["GRF_GPIO0A_IOMUX_L"]["address"] = 0x1fd5f8000ULL; },
         "iomux_register.GRF_GPIO0A_IOMUX_L.address 8545861632 is not a 32-bit address"},
        {"address as text",
         [](Json& c) { c["iomux_register"]["GRF_GPIO0A_IOMUX_L"]["address"] = "0xfd5f8000"; },
         "is not a 32-bit address"},
        // A field that does not fit its register would make every write a garbage word.
        {"field past the word",
         [](Json& c) { c["iomux_register"]["GRF_GPIO0A_IOMUX_L"]["gpio0a0_sel"] = Json::array({40, 2}); },
         "iomux_register.GRF_GPIO0A_IOMUX_L.gpio0a0_sel: [offset, width] [40,2] does not lie within a 32-bit register"},
        {"offset that wraps the sum",
         [](Json& c) { c["iomux_register"]["GRF_GPIO0A_IOMUX_L"]["gpio0a0_sel"] = Json::array({UINT64_MAX, 2}); },
         "iomux_register.GRF_GPIO0A_IOMUX_L.gpio0a0_sel: [offset, width] [18446744073709551615,2] does not lie within a "
         "32-bit register"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWith(
            [&](ProgramDir& dir) {
                // A fresh copy for every case, so one case's damage cannot carry over and cause
                // the next one's error.
                Json chip = ProgramDir::FixtureChip();
                c.spoil(chip);
                dir.AddChipJson(chip, "HVT100.jst");
            },
            default_config(), false);
        wxTEST_DIALOG(Command(MENU_PRJ_OPEN), ChooseChip("HVT100"),
                      expect_error("Failed to open project").WithDetail(c.cause));
        // Called by hand so that the next case starts with a new folder and window. GoogleTest
        // calls it once more after the body, so TearDown has to bear a second call.
        TearDown();
    }
}

TEST_F(ChipOpen, SettingsWithoutTheKeySayWhyNoChipIsThere) {
    Json config = default_config();
    config.erase("DATA_KEY");
    // The error comes up while the window is being opened, so Open itself has to run inside
    // wxTEST_DIALOG.
    wxTEST_DIALOG(Open(config), expect_error("No chip descriptions were loaded").WithDetail("DATA_KEY"));
    EXPECT_TRUE(_frame->Chips().empty());
}

TEST_F(ChipOpen, RecentChipNoLongerLoadedIsReported) {
    // The settings are written in the callback because the entry needs the folder's path, which is
    // known only once the folder exists, and the window must find the entry when it starts.
    OpenWith([](ProgramDir& dir) {
        // A file exists under the name, but it is not a chip description.
        auto bogus = dir.path() / "data" / "HVT777.jst";
        std::ofstream(bogus) << "not enciphered";
        Json config = default_config();
        config["RECENT_FILES"]["HVT777"] = bogus.string();
        dir.WriteConfig(config);
    });
    // The file exists, so this gets past the "not existed" error and fails at opening instead.
    // Unlike a listed chip that fails to open, this one does not become current.
    wxTEST_DIALOG(ClickRecent(MENU_PRJ_RECENT_ID_BASE), expect_error("Failed to open project"));
    EXPECT_FALSE(_frame->ChipOpen());
}
