#pragma once
// The wait-dialog hand-shake: a worker thread runs while the user-interface
// thread waits in the modal loop of a dialog. The worker never touches a
// window: it posts calls (Output lines) and finally the end request, in order,
// through the dialog's own queue, so every line is shown before the modal call
// returns, even when the worker ends before the dialog appears.
//
// Two dialogs take part: the wait dialog (PromptDlg: one message, nothing to
// press) and the progress dialog (ProgressDlg: the message, a count the worker
// moves, and Cancel; Escape cancels too). Cancelling does not end the dialog:
// it tells the worker, which stops at its next chance and ends it, so nothing
// the worker still holds (the board, the page's data) is pulled away.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include <wx/string.h>

class wxWindow;

namespace lumaro {

class PromptDlg;
class ProgressDlg;

// What the worker's posts reach: a modal dialog that only its worker ends.
class WorkerDialog {
public:
    virtual ~WorkerDialog() = default;
    // Runs fn on the user-interface thread, after everything posted before.
    virtual void Queue(std::function<void()> fn) = 0;
    virtual void SetMessage(const wxString& message) = 0;
    virtual void SetCount(std::size_t done, std::size_t total) = 0;
    virtual void EndFromWorker(int code) = 0;
};

class WaitContext {
public:
    WaitContext(WorkerDialog* dialog, std::shared_ptr<std::atomic<bool>> cancelled)
        : _dialog(dialog), _cancelled(std::move(cancelled)) {}
    // Runs fn on the user-interface thread, after everything posted before.
    void Post(std::function<void()> fn);
    // Replaces the dialog's message (how far the work is), in posting order.
    void ShowMessage(const wxString& message);
    // The progress dialog's count and bar ("12 / 40"); the wait dialog has none.
    void ShowCount(std::size_t done, std::size_t total);
    // True once the user pressed Cancel or Escape on the progress dialog;
    // the worker stops at its next chance and still calls End.
    bool Cancelled() const { return _cancelled && _cancelled->load(); }
    // Asks the dialog to end its modal loop with this code; call once, last.
    void End(int code);

private:
    WorkerDialog* _dialog;
    std::shared_ptr<std::atomic<bool>> _cancelled;
};

enum class WorkerKind {
    background,  // detached: does not hold up the program's exit
    foreground,  // joined before the modal call's result is returned
};

// Shows PromptDlg with the message while worker runs; returns the code the
// worker ended with. Wrap the worker so that End is always called.
int run_with_wait_dialog(const wxString& message, std::function<void(WaitContext&)> worker, WorkerKind kind);

struct ProgressOutcome {
    int code = 0;            // what the worker ended with
    bool cancelled = false;  // the user asked to cancel before it ended
};

// Shows ProgressDlg over parent with the message and the count "0 / total"
// while worker runs (a foreground worker: joined before this returns). lang
// picks the texts of Cancel and of the message shown once cancelled (0
// English, 1 Chinese). Wrap the worker so that End is always called.
ProgressOutcome run_with_progress_dialog(wxWindow* parent, int lang, const wxString& message, std::size_t total,
                                         std::function<void(WaitContext&)> worker);

// The count as the progress dialog shows it: "12 / 40".
wxString progress_count_text(std::size_t done, std::size_t total);

// Hooks for tests: called on the user-interface thread once the dialog is
// created, before its modal loop.
extern std::function<void(PromptDlg&)> g_on_wait_dialog_created;
extern std::function<void(ProgressDlg&)> g_on_progress_dialog_created;

}  // namespace lumaro
