// The program's one atomic writer: what it keeps of the file it replaces, and
// what a failed write leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "model/atomic_file.h"
#include "model/chip_file.h"
#include "support/other_user.h"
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

// Whoever made the link, and wherever it leads (a file, nowhere yet, a
// folder), the file it names is never written: the call says why.
TEST(AtomicFile, RefusesAFileNameThatIsALink) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path file = dir.path() / "real" / "config.json";
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    fs::create_symlink("real/config.json", dir.path() / "config.json");
    fs::create_symlink("real/new.json", dir.path() / "new.json");
    fs::create_symlink("real", dir.path() / "folder");
    for (const char* name : {"config.json", "new.json", "folder"}) {
        SCOPED_TRACE(name);
        for (FileBits bits : {FileBits::keep, FileBits::add_execute}) {
            std::string why;
            EXPECT_FALSE(write_file_atomically(dir.path() / name, "new", &why, bits));
            EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / name)));
        }
    }
    EXPECT_EQ(read_file_bytes(file), "old");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(names_in(dir.path() / "real"), std::set<std::string>{"config.json"});

    // Links above the file are the system's business: a folder reached
    // through a link of our own is written in.
    ASSERT_TRUE(write_file_atomically(dir.path() / "folder" / "other.json", "{}"));
    EXPECT_EQ(read_file_bytes(dir.path() / "real" / "other.json"), "{}");
}

// Another user plants a link to our file in a shared sticky folder, under
// the name we are about to save to. Our file keeps its bytes and its mode,
// also when what we save is a script that gets the execute bit.
TEST(AtomicFile, LinkOfAnotherUserInASharedFolderLeavesOurFileAlone) {
    OtherUser other;
    if (!other) GTEST_SKIP() << other.why();
    TempDir dir;
    const fs::path shared = make_shared_folder(dir.path(), "shared");
    const fs::path victim = dir.path() / "a.txt";
    std::ofstream(victim) << "mine";
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    for (const char* name : {"golden.json", "writes.sh"})
        ASSERT_TRUE(other.run([&] { return ::symlink(victim.c_str(), (shared / name).c_str()) == 0; }));

    std::string why;
    EXPECT_FALSE(write_file_atomically(shared / "golden.json", "{\"snapshot\": 1}", &why));
    EXPECT_NE(why.find("golden.json is a symbolic link"), std::string::npos) << why;
    EXPECT_FALSE(write_file_atomically(shared / "writes.sh", "io -4 0 1\n", &why, FileBits::add_execute));
    EXPECT_EQ(read_file_bytes(victim), "mine");
    EXPECT_EQ(mode_of(victim), 0600u);
    EXPECT_EQ(names_in(shared), (std::set<std::string>{"golden.json", "writes.sh"}));

    // A file of our own beside the links is written, and a script made
    // there is the one file that gets the execute bit.
    ASSERT_TRUE(write_file_atomically(shared / "mine.sh", "true\n", &why, FileBits::add_execute)) << why;
    EXPECT_EQ(mode_of(shared / "mine.sh") & (S_IXUSR | S_IXGRP), static_cast<mode_t>(S_IXUSR | S_IXGRP));
    EXPECT_EQ(mode_of(victim), 0600u);
}

// A write cut short leaves its temporary; the next write of the same file
// removes it, whatever program wrote it. A running writer's stays.
TEST(AtomicFile, NextWriteRemovesTheTemporariesOfWritesCutShort) {
    TempDir dir;
    const fs::path file = dir.path() / "board.json";
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    const std::string cut = "board.json.tmp-" + std::to_string(ended) + "-0";
    const std::string running = "board.json.tmp-" + std::to_string(::getpid()) + "-77";
    for (const std::string& name : {cut, running, std::string("other.json.tmp-") + std::to_string(ended) + "-0"})
        std::ofstream(dir.path() / name) << "half";
    ASSERT_TRUE(write_file_atomically(file, "whole"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"board.json", running,
                                                           "other.json.tmp-" + std::to_string(ended) + "-0"}));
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
