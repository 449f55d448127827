#pragma once
// A second local user for the tests of what another user on a shared machine
// can do to us: made with useradd when the object is made, removed with
// userdel when it goes. Only root can; a test skips with why() elsewhere.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace lumaro {

class OtherUser {
public:
    OtherUser();
    ~OtherUser();
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    explicit operator bool() const { return _made; }
    // Why there is no such user here.
    const std::string& why() const { return _why; }
    uid_t uid() const { return _uid; }
    gid_t gid() const { return _gid; }

    // Runs step in a child process that has become this user; true when
    // step returned true there.
    bool run(const std::function<bool()>& step) const;

private:
    std::string _name;
    uid_t _uid = 0;
    gid_t _gid = 0;
    bool _made = false;
    std::string _why;
};

// A folder below parent that every user may write and only a file's owner
// may remove from (mode 1777, as /tmp is); parent is opened to everyone so
// that the other user can reach it.
std::filesystem::path make_shared_folder(const std::filesystem::path& parent, const std::string& name);

}  // namespace lumaro
