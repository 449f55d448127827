#pragma once
// The wait-dialog hand-shake: a worker thread runs while the user-interface
// thread waits in the modal loop of PromptDlg. The worker never touches a
// window: it posts calls (Output lines) and finally the end request, in order,
// through the dialog's own queue, so every line is shown before the modal call
// returns, even when the worker ends before the dialog appears.
#include <functional>

#include <wx/string.h>

namespace lumaro {

class PromptDlg;

class WaitContext {
public:
    explicit WaitContext(PromptDlg* dialog) : _dialog(dialog) {}
    // Runs fn on the user-interface thread, after everything posted before.
    void Post(std::function<void()> fn);
    // Replaces the dialog's message (how far the work is), in posting order.
    void ShowMessage(const wxString& message);
    // Asks the dialog to end its modal loop with this code; call once, last.
    void End(int code);

private:
    PromptDlg* _dialog;
};

enum class WorkerKind {
    background,  // detached: does not hold up the program's exit
    foreground,  // joined before the modal call's result is returned
};

// Shows PromptDlg with the message while worker runs; returns the code the
// worker ended with. Wrap the worker so that End is always called.
int run_with_wait_dialog(const wxString& message, std::function<void(WaitContext&)> worker, WorkerKind kind);

// Hook for tests: called on the user-interface thread once the dialog is
// created, before its modal loop.
extern std::function<void(PromptDlg&)> g_on_wait_dialog_created;

}  // namespace lumaro
