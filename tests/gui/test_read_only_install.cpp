// The window started from a program directory its user may not write, as a
// system install leaves it: the settings come from and go to the user's own
// copy, the user's chips are listed with the installed ones, and the
// program directory is left alone.
#include <wx/menu.h>

#include <map>
#include <set>

#include "gui/gui_support.h"
#include "model/chip_file.h"
#include "model/user_dirs.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

namespace fs = std::filesystem;

// Every file and folder below the folder, with its contents for files.
std::map<fs::path, std::string> tree_of(const fs::path& root) {
    std::map<fs::path, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[entry.path()] = entry.is_regular_file() ? read_text_file(entry.path()) : std::string("<folder>");
    return tree;
}

class ReadOnlyInstall : public FrameFixture {
protected:
    // The program directory counts as read-only (these tests run as root,
    // who may write anywhere); the environment is the test's.
    void Start(std::map<std::string, std::string> env) {
        _frame = new MainFrame(nullptr, _dir->path(),
                               FolderLookup{[env](const std::string& name) -> std::optional<std::string> {
                                                auto it = env.find(name);
                                                if (it == env.end()) return std::nullopt;
                                                return it->second;
                                            },
                                            [program = _dir->path()](const fs::path& p) { return p != program; }});
        _frame->Show();
        pump(100);
    }

    TempDir _user;
};

TEST_F(ReadOnlyInstall, SettingsAreTheUsersCopyAndTheProgramDirectoryIsLeftAlone) {
    _dir = std::make_unique<ProgramDir>(default_config(), false);
    Json mine = ProgramDir::FixtureChip();
    mine["chip"] = "HVT100MINE";
    const fs::path user_chips = _user.path() / "share" / "lumaro" / "data";
    fs::create_directories(user_chips);
    write_text_file(user_chips / "HVT100MINE.jst", rc4_crypt("kzu", mine.dump()));
    const auto before = tree_of(_dir->path());
    Start({{"HOME", (_user.path() / "home").string()},
           {"XDG_CONFIG_HOME", (_user.path() / "config").string()},
           {"XDG_DATA_HOME", (_user.path() / "share").string()}});
    const fs::path user_config = _user.path() / "config" / "lumaro" / "config.json";
    EXPECT_EQ(_frame->Folders().config_file, user_config);
    EXPECT_EQ(read_text_file(user_config), read_text_file(_dir->path() / "config.json"));

    // The user's chip opens from the dialog, and again from the recent list,
    // whose path names the installed chip folder.
    OpenChip("HVT100MINE");
    Command(MENU_PRJ_CLOSE);
    Command(MENU_PRJ_RECENT_ID_BASE);
    pump();
    EXPECT_EQ(_frame->CurrentChip(), "HVT100MINE");

    _frame->Close(true);
    pump();
    _frame = nullptr;
    auto text = read_file_bytes(user_config);
    ASSERT_TRUE(text);
    const Json config = Json::parse(*text, nullptr, false);
    ASSERT_TRUE(config.is_object()) << *text;
    EXPECT_EQ(config["RECENT_FILES"]["HVT100MINE"], (_dir->path() / "data" / "HVT100MINE.jst").string());
    EXPECT_EQ(tree_of(_dir->path()), before) << "the program directory was written";
    EXPECT_TRUE(fs::is_directory(_user.path() / "home" / ".cache" / "lumaro" / "Temp"));
}

TEST_F(ReadOnlyInstall, NoPlaceForTheUsersFilesIsSaid) {
    _dir = std::make_unique<ProgramDir>(default_config(), false);
    wxTEST_DIALOG(Start({}), expect_error("Settings and logs cannot be kept")
                                 .WithDetail("neither XDG_CONFIG_HOME nor HOME is an absolute path"));
    // The chips can still be looked at.
    OpenChip("HVT100");
}

}  // namespace
