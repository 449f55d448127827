// Runs the window tests inside a real application object, on an Xvfb display
// of this process's own: window tests can then run side by side, and never
// touch the display of the person running them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

namespace {

void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

// Starts Xvfb on a free display number and waits until it says which one it
// took (it writes the number once it accepts clients). Returns the server's
// pid, or -1 with the reason on standard error.
pid_t start_own_display() {
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return -1;
    }
    if (pid == 0) {
        // Ends with this process, even when a test crashes it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        perror("cannot start Xvfb");
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        fprintf(stderr, "Xvfb did not start (is the xvfb package installed?)\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does to register each one) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // No accessibility bus on the test display: it only slows start-up and warns.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    const pid_t display = start_own_display();
    if (display < 0) return 1;
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start the toolkit on the display %s\n", getenv("DISPLAY"));
        kill(display, SIGTERM);
        waitpid(display, nullptr, 0);
        return 1;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    wxLog::SetLogLevel(wxLOG_Warning);
    wxSetAssertHandler(fail_on_assert);
    int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    kill(display, SIGTERM);
    waitpid(display, nullptr, 0);
    return rc;
}
