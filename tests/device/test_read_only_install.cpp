// lumaro-cli from a program directory its user may not write, as a system
// install leaves it: the settings, the log and the user's own chips live in
// the XDG folders, and the program directory is left exactly as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/chip_file.h"
#include "support/program_dir.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using test::default_config;
using test::ProgramDir;

// The user nobody: root may write everywhere, so the test runs the program
// as someone who may not.
constexpr int kNobody = 65534;
const fs::path kSetpriv = "/usr/bin/setpriv";

// Every file and folder below the folder, with its contents for files.
std::map<fs::path, std::string> tree_of(const fs::path& root) {
    std::map<fs::path, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[entry.path()] = entry.is_regular_file() ? read_text_file(entry.path()) : std::string("<folder>");
    return tree;
}

void set_write(const fs::path& root, bool allowed) {
    const auto change = allowed ? fs::perm_options::add : fs::perm_options::remove;
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(root, write, change);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_symlink()) fs::permissions(entry.path(), write, change);
}

TEST(ReadOnlyInstall, ChipsRunWithTheUsersFoldersAndLeaveTheProgramDirectoryAlone) {
    const bool root = ::geteuid() == 0;
    if (root && !fs::exists(kSetpriv)) GTEST_SKIP() << "running as root needs " << kSetpriv << " to drop to nobody";

    Json config = default_config();
    config["LOG"] = true;
    ProgramDir program(config);
    // The user's own chip, beside the installed ones.
    TempDir user;
    const fs::path home = user.path() / "home";
    const fs::path user_chips = user.path() / "share" / "lumaro" / "data";
    fs::create_directories(user_chips);
    fs::create_directories(home);
    fs::create_directories(user.path() / "run");
    Json chip = ProgramDir::FixtureChip();
    chip["chip"] = "HVT100MINE";
    write_text_file(user_chips / "HVT100MINE.jst", rc4_crypt("kzu", chip.dump()));

    const std::map<std::string, std::string> env = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (user.path() / "config").string()},
        {"XDG_STATE_HOME", (user.path() / "state").string()},
        {"XDG_CACHE_HOME", (user.path() / "cache").string()},
        {"XDG_DATA_HOME", (user.path() / "share").string()},
        {"XDG_RUNTIME_DIR", (user.path() / "run").string()},
    };
    const fs::path cli = fs::path(LUMARO_APP_DIR) / "lumaro-cli";
    const std::vector<std::string> cli_args = {"--program-dir", program.path().string(), "chips"};
    ToolRun run;
    const auto before = tree_of(program.path());
    if (root) {
        // Readable by all, as an installed package is; the user's folders are
        // nobody's own.
        fs::permissions(program.path(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec, fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(user.path()))
            ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
        ASSERT_EQ(::chown(user.path().c_str(), kNobody, kNobody), 0);
        std::vector<std::string> args = {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                         "--clear-groups", cli.string()};
        args.insert(args.end(), cli_args.begin(), cli_args.end());
        run = run_tool(kSetpriv, args, {}, std::chrono::seconds(60), env);
    } else {
        set_write(program.path(), false);
        run = run_tool(cli, cli_args, {}, std::chrono::seconds(60), env);
        set_write(program.path(), true);
    }
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("HVT100\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("HVT100MINE\n"), std::string::npos) << run.out;

    EXPECT_EQ(tree_of(program.path()), before) << "the program directory was written";
    EXPECT_EQ(read_text_file(user.path() / "config" / "lumaro" / "config.json"),
              read_text_file(program.path() / "config.json"));
    const fs::path log_dir = user.path() / "state" / "lumaro" / "Log";
    ASSERT_TRUE(fs::is_directory(log_dir));
    EXPECT_FALSE(fs::is_empty(log_dir));
}

// Without HOME and without XDG folders there is nowhere to keep anything:
// the run says so and writes nothing (root, who may write the directory,
// cannot see this, so it runs as nobody there too).
TEST(ReadOnlyInstall, NoPlaceForTheUsersFilesIsAFailureThatSaysWhy) {
    const bool root = ::geteuid() == 0;
    if (root && !fs::exists(kSetpriv)) GTEST_SKIP() << "running as root needs " << kSetpriv << " to drop to nobody";
    ProgramDir program(default_config());
    const auto before = tree_of(program.path());
    const fs::path cli = fs::path(LUMARO_APP_DIR) / "lumaro-cli";
    // env cannot take variables away: an empty value counts as unset.
    const std::map<std::string, std::string> env = {{"HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", ""},
                                                    {"XDG_CACHE_HOME", ""}, {"XDG_RUNTIME_DIR", ""}};
    ToolRun run;
    if (root) {
        fs::permissions(program.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        run = run_tool(kSetpriv,
                       {"--reuid=65534", "--regid=65534", "--clear-groups", cli.string(), "--program-dir",
                        program.path().string(), "chips"},
                       {}, std::chrono::seconds(60), env);
    } else {
        set_write(program.path(), false);
        run = run_tool(cli, {"--program-dir", program.path().string(), "chips"}, {}, std::chrono::seconds(60), env);
        set_write(program.path(), true);
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "Unusable program directory: " + program.path().string() +
                           " is read-only, and neither XDG_CONFIG_HOME nor HOME is an absolute path to keep the "
                           "settings in\n");
    EXPECT_EQ(tree_of(program.path()), before);
}

}  // namespace
}  // namespace lumaro
