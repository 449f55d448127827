// The program's one atomic writer: what it keeps of the file it replaces, and
// what a failed write leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "model/atomic_file.h"
#include "model/chip_file.h"
#include "support/temp_dir.h"

namespace lumaro {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(AtomicFile, ExistingFileKeepsItsModeAndNewFileGetsTheDefault) {
    TempDir dir;
    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        const fs::path file = dir.path() / ("kept-" + std::to_string(mode));
        std::ofstream(file) << "old";
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(write_file_atomically(file, "new"));
        EXPECT_EQ(read_file_bytes(file), "new");
        EXPECT_EQ(mode_of(file), mode);
    }
    // What any new file of this process gets: 0666 less the umask.
    const fs::path plain = dir.path() / "plain";
    std::ofstream(plain) << "x";
    const fs::path fresh = dir.path() / "fresh";
    ASSERT_TRUE(write_file_atomically(fresh, "x"));
    EXPECT_EQ(mode_of(fresh), mode_of(plain));
}

TEST(AtomicFile, WritesThroughSymbolicLinks) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path file = dir.path() / "real" / "config.json";
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // A relative link, and a link to that link from another folder.
    fs::create_symlink("real/config.json", dir.path() / "config.json");
    fs::create_directory(dir.path() / "other");
    fs::create_symlink(dir.path() / "config.json", dir.path() / "other" / "config.json");

    for (const fs::path& link : {dir.path() / "config.json", dir.path() / "other" / "config.json"}) {
        const fs::path before = fs::read_symlink(link);
        ASSERT_TRUE(write_file_atomically(link, link.parent_path().filename().string()));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_EQ(fs::read_symlink(link), before);
        EXPECT_EQ(read_file_bytes(file), link.parent_path().filename().string());
        EXPECT_EQ(mode_of(file), 0640u);
    }
    EXPECT_EQ(names_in(dir.path() / "real"), std::set<std::string>{"config.json"});

    // A link that leads nowhere yet: the file it names is created.
    fs::create_symlink("real/new.json", dir.path() / "new.json");
    ASSERT_TRUE(write_file_atomically(dir.path() / "new.json", "{}"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "new.json")));
    EXPECT_EQ(read_file_bytes(dir.path() / "real" / "new.json"), "{}");
}

TEST(AtomicFile, FailedWriteLeavesTargetAndNoTemporary) {
    TempDir dir;
    // The rename cannot replace a folder: the folder stays as it was.
    fs::create_directory(dir.path() / "target");
    std::ofstream(dir.path() / "target" / "inside") << "kept";
    std::string why;
    EXPECT_FALSE(write_file_atomically(dir.path() / "target", "new", &why));
    EXPECT_NE(why.find("target"), std::string::npos) << why;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"target"});
    EXPECT_EQ(read_file_bytes(dir.path() / "target" / "inside"), "kept");

    // Links that lead round in a circle name no file.
    fs::create_symlink("b", dir.path() / "a");
    fs::create_symlink("a", dir.path() / "b");
    EXPECT_FALSE(write_file_atomically(dir.path() / "a", "new", &why));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a", "b", "target"}));
}

}  // namespace
}  // namespace lumaro
