/*
 * Makes a throw-away local account through the system's user tools and lends it to a caller's
 * function in a forked child. The constructor settles the outcome once: _made is set only after
 * the ids are known, and both run and the destructor depend on it.
 */
#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>


namespace lumaro {

namespace {

int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

OtherUser::OtherUser() {
    if (::geteuid() != 0) {
        _why = "only root can make a second local user";
        return;
    }
    // The process id keeps the names of test programs running side by side apart.
    _name = "lmr" + std::to_string(::getpid());
    if (run_quietly("useradd --no-create-home --shell /usr/sbin/nologin " + _name) != 0) {
        _why = "useradd could not make the user " + _name;
        return;
    }
    // getpwnam answers from static storage that a later lookup may overwrite, so the ids are
    // copied out at once.
    const passwd* entry = ::getpwnam(_name.c_str());
    if (!entry) {
        _why = "the user " + _name + " was made but cannot be looked up";
        run_quietly("userdel " + _name);
        return;
    }
    _uid = entry->pw_uid;
    _gid = entry->pw_gid;
    _made = true;
}

OtherUser::~OtherUser() {
    if (_made) run_quietly("userdel " + _name);
}

bool OtherUser::run(const std::function<bool()>& step) const {
    if (!_made) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const gid_t groups[] = {_gid};
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Exit status 2 makes a failed switch read as false, and step never runs as root.
        if (::setgroups(1, groups) != 0 || ::setgid(_gid) != 0 || ::setuid(_uid) != 0) ::_exit(2);
        ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    // A child ended by a signal counts as false too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// mkdir's mode is cut by the umask, so a chmod afterwards sets the exact bits.
std::filesystem::path make_shared_folder(const std::filesystem::path& parent, const std::string& name) {
    ::chmod(parent.c_str(), 0755);
    const std::filesystem::path folder = parent / name;
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 01777);
    return folder;
}

}  // namespace lumaro
