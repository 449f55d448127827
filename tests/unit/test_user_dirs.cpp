// Where a portable and a read-only installed program keep their files: the
// choice of folders, the first start's copy of the settings, and the user's
// own chip folder beside the installed one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/chip_catalog.h"
#include "model/chip_file.h"
#include "model/user_dirs.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

using namespace lumaro;
namespace fs = std::filesystem;

namespace {

// The environment of the table and the files this process may not write. As
// root every folder is writable to access(), so the tests decide instead.
FolderLookup lookup_of(std::map<std::string, std::string> env, std::set<fs::path> read_only) {
    // The lambdas hold copies of the map and the set, so the lookup stays usable after the
    // caller's arguments are gone. A path is read-only only if that exact path is in the set:
    // listing a folder does not cover the files in it.
    return FolderLookup{
        [env](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            // An unset variable gives nullopt and one set to nothing gives an empty string, so the
            // tables can try both.
            if (it == env.end()) return std::nullopt;
            return it->second;
        },
        [read_only](const fs::path& path) { return !read_only.contains(path); },
    };
}

// RC4 is its own inverse, so the text must be encrypted here with the same key that the catalog is
// given to read it. The stream is a temporary and closes at the end of its statement, which puts
// the whole file on disk before anything reads it.
void write_chip(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << rc4_crypt("kzu", text);
}

// The mask drops the file type bits, so the result compares directly with 0700. If stat() fails,
// the zeroed struct gives mode 0 and a comparison with 0700 fails as well.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(ProgramFolders, PortableOrInstalledAndWhereTheUsersFilesGo) {
    TempDir dir;
    const fs::path root = dir.path();
    const fs::path program = root / "opt" / "lumaro";
    fs::create_directories(program);
    write_text_file(program / "config.json", "{}");
    // The runtime folder has to exist for the rows that expect it to be used; the row with "gone"
    // names one that was never made. The cfg, state, cache and share folders are not created,
    // because resolving only works out paths.
    fs::create_directories(root / "run");
    fs::create_directories(root / "home");
    const std::string home = (root / "home").string();
    const std::string run = (root / "run").string();

    struct Expected {
        fs::path config_file, log_home, temp_dir;
        // The order matters: the user's folder comes before the installed one, and the vectors are
        // compared element by element.
        std::vector<fs::path> chip_dirs;
    };
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::set<fs::path> read_only;
        std::optional<Expected> expected;  // none: refused
        // A part of the expected error text, read only when expected is empty.
        const char* refusal = "";
    };
    const fs::path h = root / "home";
    // Only the program folder itself is listed, so config.json in it still counts as writable.
    // That is enough for an install, just as the settings file alone is in the second row of the
    // table.
    const std::set<fs::path> installed = {program};
    // What HOME alone leads to. Several rows share it, because a variable that is passed over must
    // give the same result as one that is not set.
    const Expected home_defaults{h / ".config/lumaro/config.json", h / ".local/state/lumaro",
                                 h / ".cache/lumaro/Temp", {h / ".local/share/lumaro/data", program / "data"}};
    const std::map<std::string, std::string> all_set = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", (root / "cfg").string()},
        {"XDG_STATE_HOME", (root / "state").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_DATA_HOME", (root / "share").string()},
        {"XDG_RUNTIME_DIR", run},
    };
    // Each folder comes from its XDG variable if that is an absolute path, otherwise from HOME.
    // Temporaries first try an existing, writable XDG_RUNTIME_DIR and then the cache folder, so
    // XDG_CACHE_HOME is not needed while the runtime folder serves. With neither XDG_DATA_HOME nor
    // HOME the user's chip folder is left out, not refused. The refusal names the first folder
    // without a place: with a relative HOME and XDG_CONFIG_HOME set, the settings are settled and
    // the state folder is the one reported.
    const Case cases[] = {
        {"a writable program directory keeps today's layout, whatever the environment", all_set, {},
         Expected{program / "config.json", program, program / "Temp", {program / "data"}}},
        {"a read-only settings file in a writable directory counts as an install", all_set,
         {program / "config.json"},
         Expected{root / "cfg/lumaro/config.json", root / "state/lumaro", root / "run/lumaro",
                  {root / "share/lumaro/data", program / "data"}}},
        {"read-only, every XDG folder set", all_set, installed,
         Expected{root / "cfg/lumaro/config.json", root / "state/lumaro", root / "run/lumaro",
                  {root / "share/lumaro/data", program / "data"}}},
        {"read-only, only HOME", {{"HOME", home}}, installed, home_defaults},
        {"empty and relative XDG folders are passed over",
         {{"HOME", home},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_STATE_HOME", "state"},
          {"XDG_CACHE_HOME", "./cache"},
          {"XDG_DATA_HOME", ""},
          {"XDG_RUNTIME_DIR", "run"}},
         installed, home_defaults},
        {"a runtime folder that is not there", {{"HOME", home}, {"XDG_RUNTIME_DIR", (root / "gone").string()}},
         installed, home_defaults},
        {"a runtime folder we may not write", {{"HOME", home}, {"XDG_RUNTIME_DIR", run}}, {program, root / "run"},
         home_defaults},
        {"no HOME, but a folder for everything written",
         {{"XDG_CONFIG_HOME", (root / "cfg").string()},
          {"XDG_STATE_HOME", (root / "state").string()},
          {"XDG_RUNTIME_DIR", run}},
         installed,
         Expected{root / "cfg/lumaro/config.json", root / "state/lumaro", root / "run/lumaro", {program / "data"}}},
        {"no HOME and nothing set", {}, installed, std::nullopt, "neither XDG_CONFIG_HOME nor HOME"},
        {"a relative HOME", {{"HOME", "home"}, {"XDG_CONFIG_HOME", (root / "cfg").string()}}, installed,
         std::nullopt, "neither XDG_STATE_HOME nor HOME"},
        {"no HOME and no runtime folder", {{"XDG_CONFIG_HOME", (root / "cfg").string()},
                                           {"XDG_STATE_HOME", (root / "state").string()}},
         installed, std::nullopt, "neither XDG_CACHE_HOME nor HOME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FolderLookup lookup = lookup_of(c.env, c.read_only);
        if (!c.expected) {
            // Only FolderError counts as a refusal; an exception of an unrelated type leaves the
            // loop and fails the test. The message has to name the program folder besides the
            // missing variables.
            try {
                resolve_program_folders(program, lookup);
                ADD_FAILURE() << "not refused";
            } catch (const FolderError& e) {
                const std::string text = e.what();
                EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
                EXPECT_NE(text.find(program.string()), std::string::npos) << text;
            }
            // A refused row has no expected folders, so the checks below would dereference an
            // empty optional.
            continue;
        }
        const ProgramFolders folders = resolve_program_folders(program, lookup);
        // Each row with a read-only path lists the program folder or its config.json, so a
        // non-empty set stands for an installed layout. A new row that makes only some other
        // folder read-only would break this shortcut.
        EXPECT_EQ(folders.installed, !c.read_only.empty());
        EXPECT_EQ(folders.program, program);
        EXPECT_EQ(folders.config_file, c.expected->config_file);
        EXPECT_EQ(folders.log_home, c.expected->log_home);
        EXPECT_EQ(folders.temp_dir, c.expected->temp_dir);
        EXPECT_EQ(folders.chip_dirs, c.expected->chip_dirs);
        // Whatever the layout, the recent list names paths in the shipped
        // chip folder, and the shipped settings are the ones copied.
        EXPECT_EQ(folders.data_dir(), program / "data");
        EXPECT_EQ(folders.installed_config(), program / "config.json");
    }
}

TEST(ProgramFolders, FirstStartCopiesTheSettingsAndLaterStartsKeepTheUsersOwn) {
    TempDir dir;
    const fs::path program = dir.path() / "opt";
    const fs::path home = dir.path() / "home";
    fs::create_directories(program);
    fs::create_directories(home);
    const std::string shipped = "{\n    \"APP_VERSION\": \"v2.0\",\n    \"LANGUAGE\": \"eng\"\n}";
    write_text_file(program / "config.json", shipped);
    // The program folder is read-only in the lookup alone. On disk it can still be written, which
    // is how the package update is played further down.
    const FolderLookup lookup = lookup_of({{"HOME", home.string()}}, {program});

    // Portable: nothing is made, nothing copied.
    ProgramFolders portable = resolve_program_folders(program, lookup_of({{"HOME", home.string()}}, {}));
    // The second argument is optional; without it a failure is only seen in the return value.
    ASSERT_TRUE(prepare_program_folders(portable));
    EXPECT_EQ(settings_to_read(portable), program / "config.json");
    EXPECT_TRUE(fs::is_empty(home));

    // Resolving again creates nothing either, so the user's settings file does not exist yet and
    // settings_to_read() falls back to the shipped one. It switches over once
    // prepare_program_folders() has made the copy.
    ProgramFolders folders = resolve_program_folders(program, lookup);
    // Before the copy is made, the shipped settings are the ones to read.
    EXPECT_EQ(settings_to_read(folders), program / "config.json");
    std::string why;
    ASSERT_TRUE(prepare_program_folders(folders, &why)) << why;
    // The copy must keep the shipped text unchanged, line breaks and indents included.
    EXPECT_EQ(read_text_file(folders.config_file), shipped);
    EXPECT_EQ(settings_to_read(folders), folders.config_file);
    // Every folder made on the way is the user's alone.
    for (const fs::path& made : {home / ".config", home / ".config/lumaro", home / ".local", home / ".local/state",
                                 folders.log_home, folders.log_dir(), home / ".cache/lumaro", folders.temp_dir})
        EXPECT_EQ(mode_of(made), 0700u) << made;

    const std::string edited = "{\n    \"APP_VERSION\": \"v2.0\",\n    \"LANGUAGE\": \"cn\"\n}";
    write_text_file(folders.config_file, edited);
    // The shipped file now says v3.0 and the user's says v2.0 with another language. The second
    // start has to leave the user's file alone: the copy is for the case where there is none.
    write_text_file(program / "config.json", "{\"APP_VERSION\": \"v3.0\"}");  // an update of the package
    ProgramFolders again = resolve_program_folders(program, lookup);
    ASSERT_TRUE(prepare_program_folders(again, &why)) << why;
    EXPECT_EQ(read_text_file(folders.config_file), edited);

    // A settings folder that cannot be made is said, with the path.
    write_text_file(dir.path() / "blocked", "a file where a folder would go");
    // A regular file stands where the parent folder should be, so creating lumaro/ below it fails
    // even for root, whom permission bits would not stop.
    ProgramFolders blocked = resolve_program_folders(
        program, lookup_of({{"HOME", home.string()}, {"XDG_CONFIG_HOME", (dir.path() / "blocked").string()}}, {program}));
    // Cleared so that the text checked below can only come from this call.
    why.clear();
    EXPECT_FALSE(prepare_program_folders(blocked, &why));
    EXPECT_NE(why.find((dir.path() / "blocked").string()), std::string::npos) << why;
    // After the failure there is still no settings file of the user's, so the program can read the
    // shipped one.
    EXPECT_EQ(settings_to_read(blocked), program / "config.json");
}

// A shared runtime folder (XDG_RUNTIME_DIR=/tmp, as a workaround goes) or
// our folder in it made first by another user: temporaries go to the cache
// folder, and that is said once. A settings folder of another user's is
// refused with the reason.
TEST(ProgramFolders, FoldersOfAnotherUserOrOpenToOthersAreNotUsed) {
    OtherUser other;
    // Folders with a different owner can only be made when the test is able to act as a second
    // user; where it cannot, the test is skipped with the reason.
    if (!other) GTEST_SKIP() << other.why();
    TempDir dir;
    const fs::path program = dir.path() / "opt";
    const fs::path home = dir.path() / "home";
    fs::create_directories(program);
    fs::create_directories(home);
    write_text_file(program / "config.json", "{}");
    const fs::path shared = make_shared_folder(dir.path(), "tmp");
    // Whether a path is writable still comes from the table, but who owns it and who else may
    // write there is asked of the real system, since the folders below really belong to different
    // users.
    auto lookup_with = [&](std::map<std::string, std::string> env) {
        FolderLookup lookup = lookup_of(std::move(env), {program});
        lookup.foreign = system_folder_lookup().foreign;
        return lookup;
    };

    // The shared folder itself: never taken, whoever made lumaro/ in it.
    ASSERT_TRUE(other.run([&] { return ::mkdir((shared / "lumaro").c_str(), 0777) == 0; }));
    ProgramFolders folders = resolve_program_folders(program, lookup_with({{"HOME", home.string()},
                                                                           {"XDG_RUNTIME_DIR", shared.string()}}));
    std::string why;
    // The temporary folder is checked after this call because preparing may replace temp_dir in
    // the struct it is given and add a notice about it.
    ASSERT_TRUE(prepare_program_folders(folders, &why)) << why;
    EXPECT_EQ(folders.temp_dir, home / ".cache/lumaro/Temp");
    ASSERT_EQ(folders.notices.size(), 1u);
    EXPECT_NE(folders.notices[0].find("XDG_RUNTIME_DIR " + shared.string() + " may be written by other users"),
              std::string::npos)
        << folders.notices[0];

    // A runtime folder of our own, but lumaro/ in it is another user's.
    const fs::path run = dir.path() / "run";
    // The folder is opened to everyone just long enough for the other user to make lumaro/ in it,
    // then closed to 0700. That way the runtime folder itself passes, and only the owner of
    // lumaro/ is left to object to.
    fs::create_directories(run);
    ::chmod(run.c_str(), 0777);
    ASSERT_TRUE(other.run([&] { return ::mkdir((run / "lumaro").c_str(), 0700) == 0; }));
    ::chmod(run.c_str(), 0700);
    folders = resolve_program_folders(program, lookup_with({{"HOME", home.string()}, {"XDG_RUNTIME_DIR", run.string()}}));
    // Resolving still picks the runtime folder, as it is writable and exists. The owner of lumaro/
    // is found out when the folders are prepared, and temp_dir then moves to the cache folder.
    EXPECT_EQ(folders.temp_dir, run / "lumaro");
    ASSERT_TRUE(prepare_program_folders(folders, &why)) << why;
    EXPECT_EQ(folders.temp_dir, home / ".cache/lumaro/Temp");
    // The struct was assigned anew, so the notice from the first part is gone and this one belongs
    // to the runtime folder just tried.
    ASSERT_EQ(folders.notices.size(), 1u);
    EXPECT_NE(folders.notices[0].find((run / "lumaro").string() + " belongs to another user"), std::string::npos)
        << folders.notices[0];

    // The settings have no other place.
    const fs::path config = dir.path() / "config";
    // Temporaries can move to the cache folder with a notice, but settings written elsewhere would
    // not be found where the user pointed, so here preparing fails and gives the reason.
    fs::create_directories(config);
    ::chmod(config.c_str(), 0777);
    ASSERT_TRUE(other.run([&] { return ::mkdir((config / "lumaro").c_str(), 0777) == 0; }));
    folders = resolve_program_folders(program, lookup_with({{"HOME", home.string()}, {"XDG_CONFIG_HOME", config.string()}}));
    why.clear();
    EXPECT_FALSE(prepare_program_folders(folders, &why));
    EXPECT_NE(why.find((config / "lumaro").string() + " belongs to another user"), std::string::npos) << why;
    // Nothing may be left behind in the other user's folder: the refusal has to come before the
    // settings are copied.
    EXPECT_FALSE(fs::exists(config / "lumaro" / "config.json"));
}

TEST(ProgramFolders, TheUsersChipFolderIsListedWithTheInstalledOne) {
    TempDir dir;
    const fs::path program = dir.path() / "opt";
    const fs::path share = dir.path() / "share";
    // The four chips cover the combinations: HV1 is installed only, HV3 is the user's only, HV2 is
    // in both folders, and HV4 is in both with a user's file that breaks off in the middle of its
    // JSON.
    write_chip(program / "data" / "HV1.jst", R"({"chip":"HV1","from":"installed"})");
    write_chip(program / "data" / "HV2.jst", R"({"chip":"HV2","from":"installed"})");
    write_chip(program / "data" / "HV4.jst", R"({"chip":"HV4","from":"installed"})");
    write_chip(share / "lumaro/data" / "HV2.jst", R"({"chip":"HV2","from":"user"})");
    write_chip(share / "lumaro/data" / "HV3.jst", R"({"chip":"HV3","from":"user"})");
    write_chip(share / "lumaro/data" / "HV4.jst", R"({"chip":"HV4",)");  // broken
    // The folders are not prepared here: the catalog only reads, and write_chip() has already made
    // both chip folders.
    const ProgramFolders folders = resolve_program_folders(
        program, lookup_of({{"HOME", dir.path().string()}, {"XDG_DATA_HOME", share.string()}}, {program}));

    const ChipCatalog chips(folders.chip_dirs, "kzu");
    std::vector<std::string> names = chips.names();
    // Sorted so that the check does not depend on the order in which the catalog lists its chips.
    // A chip found in both folders must appear once, so six files give four names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HV1", "HV2", "HV3", "HV4"}));
    const std::pair<const char*, const char*> origins[] = {
        {"HV1", "installed"}, {"HV2", "user"}, {"HV3", "user"},
        {"HV4", "installed"},  // the user's file does not read: the installed one stands in
    };
    for (const auto& [chip, from] : origins) {
        // A null result stops the test at the next line, before the pointer is used.
        const ChipValue* found = chips.find(chip);
        ASSERT_NE(found, nullptr) << chip;
        EXPECT_EQ(found->at("from").str(), from) << chip;
    }

    // The recent list names paths in the installed chip folder; a chip the
    // user added is found all the same. A path elsewhere is taken as it is.
    const std::pair<fs::path, bool> recent[] = {
        {program / "data" / "HV1.jst", true},
        {program / "data" / "HV3.jst", true},
        {program / "data" / "HV9.jst", false},
        {dir.path() / "elsewhere" / "HV3.jst", false},
    };
    // HV3.jst is not in the installed folder, but the path points there, so its file name is
    // looked up in the user's folder too and found. HV9.jst is in neither. The last path has a
    // different parent, so the user's HV3.jst does not count for it.
    for (const auto& [path, present] : recent) EXPECT_EQ(chip_file_present(path, folders.chip_dirs), present) << path;
    // Portable: only the path itself.
    EXPECT_FALSE(chip_file_present(program / "data" / "HV3.jst", portable_folders(program).chip_dirs));
}
