/*
 * Runs a worker on its own thread while the calling thread sits in a dialog's modal loop. The
 * worker reaches the dialog through WaitContext, whose calls are queued with CallAfter and run one
 * by one in that loop. The loop ends when the queued End opens the _allowed gate and calls
 * EndModal; until then other EndModal requests are refused or turned into a cancel request. For
 * the progress dialog, a shared atomic flag carries that request back to the worker.
 */
#include "ui/wait_dialog.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "model/log.h"
#include "ui/form/progress_dlg_base.h"
#include "ui/form/prompt_dlg_base.h"
#include "ui/ui_text.h"

namespace lumaro {

std::function<void(PromptDlg&)> g_on_wait_dialog_created;
std::function<void(ProgressDlg&)> g_on_progress_dialog_created;

namespace {

constexpr TextPair STR_CANCEL{"Cancel", "取消"};
constexpr TextPair STR_CANCELLING{"Cancelling...", "正在取消..."};

// Refuses every way of closing except the worker's end request.
class WaitPromptDlg : public PromptDlg, public WorkerDialog {
public:
    WaitPromptDlg() : PromptDlg(nullptr) {
        Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
            if (e.CanVeto()) e.Veto();
        });
    }
    void Queue(std::function<void()> fn) override { CallAfter(std::move(fn)); }
    void SetMessage(const wxString& message) override { m_msg_text->SetLabel(message); }
    void SetCount(std::size_t, std::size_t) override {}
    void EndFromWorker(int code) override {
        // The gate has to open first: the override below drops an EndModal that arrives while
        // _allowed is false.
        _allowed = true;
        EndModal(code);
    }
    // Escape and the window manager reach a dialog as EndModal requests too.
    void EndModal(int code) override {
        if (_allowed) PromptDlg::EndModal(code);
    }

private:
    bool _allowed = false;
};

// Cancel, Escape and a close request all ask the worker to stop; only the
// worker's end request ends the dialog.
class WorkProgressDlg : public ProgressDlg, public WorkerDialog {
public:
    WorkProgressDlg(wxWindow* parent, int lang, std::shared_ptr<std::atomic<bool>> cancelled)
        : ProgressDlg(parent), _lang(lang), _cancelled(std::move(cancelled)) {
        m_btn_cancel->SetLabel(tr(STR_CANCEL, _lang));
        m_btn_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AskToCancel(); });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            // A close that cannot be vetoed goes on to the default handling and does not count as
            // a cancel request.
            if (!e.CanVeto()) return e.Skip();
            e.Veto();
            AskToCancel();
        });
    }
    void Queue(std::function<void()> fn) override { CallAfter(std::move(fn)); }
    void SetMessage(const wxString& message) override {
        // Messages still queued when the user cancels would otherwise replace the cancelling text.
        if (!_cancelled->load()) m_msg_text->SetLabel(message);
    }
    void SetCount(std::size_t done, std::size_t total) override {
        m_count_text->SetLabel(progress_count_text(done, total));
        // The range is kept at 1 or more, so a total of 0 shows an empty bar; done is capped for
        // the bar only, so 45 of 40 fills it while the text reads "45 / 40".
        m_gauge->SetRange(static_cast<int>(std::max<std::size_t>(total, 1)));
        m_gauge->SetValue(static_cast<int>(std::min(done, total)));
    }
    void EndFromWorker(int code) override {
        _allowed = true;
        EndModal(code);
    }
    // Escape (DialogBase) comes as EndModal(wxID_CANCEL).
    void EndModal(int code) override {
        if (_allowed)
            ProgressDlg::EndModal(code);
        else
            AskToCancel();
    }

private:
    void AskToCancel() {
        // exchange returns the earlier value, so only the first request changes the button and the
        // message; repeated Escapes do nothing.
        if (_cancelled->exchange(true)) return;
        m_btn_cancel->Disable();
        m_msg_text->SetLabel(tr(STR_CANCELLING, _lang));
    }

    int _lang;
    std::shared_ptr<std::atomic<bool>> _cancelled;
    bool _allowed = false;
};

}  // namespace

void WaitContext::Post(std::function<void()> fn) { _dialog->Queue(std::move(fn)); }

void WaitContext::ShowMessage(const wxString& message) {
    // The queued call captures the dialog pointer and not this, so it does not depend on the
    // context still existing when it runs.
    WorkerDialog* dialog = _dialog;
    // wxString copies are not safe to share across threads; hand over UTF-8.
    Post([dialog, text = message.utf8_string()] { dialog->SetMessage(wxString::FromUTF8(text)); });
}

void WaitContext::ShowCount(std::size_t done, std::size_t total) {
    WorkerDialog* dialog = _dialog;
    Post([dialog, done, total] { dialog->SetCount(done, total); });
}

void WaitContext::End(int code) {
    WorkerDialog* dialog = _dialog;
    Post([dialog, code] { dialog->EndFromWorker(code); });
}

wxString progress_count_text(std::size_t done, std::size_t total) {
    return wxString::FromUTF8(fmt::format("{} / {}", done, total));
}

int run_with_wait_dialog(const wxString& message, std::function<void(WaitContext&)> worker, WorkerKind kind) {
    auto* dialog = new WaitPromptDlg();
    dialog->m_msg_text->SetLabel(message);
    dialog->Centre(wxBOTH);
    if (g_on_wait_dialog_created) g_on_wait_dialog_created(*dialog);

    // Shared with the thread because a detached worker may still be returning from End after this
    // function has left. The null flag makes Cancelled() false throughout.
    auto context = std::make_shared<WaitContext>(dialog, nullptr);
    std::thread thread([context, worker = std::move(worker)] { worker(*context); });
    if (kind == WorkerKind::background) thread.detach();

    int code = dialog->ShowModal();
    // A detached thread is no longer joinable, so this waits for foreground workers only.
    if (thread.joinable()) thread.join();
    dialog->Destroy();
    return code;
}

ProgressOutcome run_with_progress_dialog(wxWindow* parent, int lang, const wxString& message, std::size_t total,
                                         std::function<void(WaitContext&)> worker) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto* dialog = new WorkProgressDlg(parent ? wxGetTopLevelParent(parent) : nullptr, lang, cancelled);
    dialog->SetTitle(message);
    dialog->m_msg_text->SetLabel(message);
    dialog->SetCount(0, total);
    dialog->Centre(wxBOTH);
    if (g_on_progress_dialog_created) g_on_progress_dialog_created(*dialog);

    WaitContext context(dialog, cancelled);
    // Capturing the context by reference relies on the join below, which comes before the context
    // leaves scope.
    std::thread thread([&context, worker = std::move(worker)] { worker(context); });
    ProgressOutcome outcome;
    outcome.code = dialog->ShowModal();
    thread.join();
    // Read after the join, and independent of the code: a worker that finishes in spite of a late
    // cancel reports its own code together with cancelled set.
    outcome.cancelled = cancelled->load();
    dialog->Destroy();
    return outcome;
}

}  // namespace lumaro
