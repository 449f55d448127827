#include "ui/wait_dialog.h"

#include <memory>
#include <thread>

#include "model/log.h"
#include "ui/form/prompt_dlg_base.h"

namespace lumaro {

std::function<void(PromptDlg&)> g_on_wait_dialog_created;

namespace {

// Refuses every way of closing except the worker's end request.
class WaitPromptDlg : public PromptDlg {
public:
    WaitPromptDlg() : PromptDlg(nullptr) {
        Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
            if (e.CanVeto()) e.Veto();
        });
    }
    void EndModalFromWorker(int code) {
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

}  // namespace

void WaitContext::Post(std::function<void()> fn) { _dialog->CallAfter(std::move(fn)); }

void WaitContext::ShowMessage(const wxString& message) {
    PromptDlg* dialog = _dialog;
    // wxString copies are not safe to share across threads; hand over UTF-8.
    Post([dialog, text = message.utf8_string()] { dialog->m_msg_text->SetLabel(wxString::FromUTF8(text)); });
}

void WaitContext::End(int code) {
    auto* dialog = static_cast<WaitPromptDlg*>(_dialog);
    dialog->CallAfter([dialog, code] { dialog->EndModalFromWorker(code); });
}

int run_with_wait_dialog(const wxString& message, std::function<void(WaitContext&)> worker, WorkerKind kind) {
    auto* dialog = new WaitPromptDlg();
    dialog->m_msg_text->SetLabel(message);
    dialog->Centre(wxBOTH);
    if (g_on_wait_dialog_created) g_on_wait_dialog_created(*dialog);

    auto context = std::make_shared<WaitContext>(dialog);
    std::thread thread([context, worker = std::move(worker)] { worker(*context); });
    if (kind == WorkerKind::background) thread.detach();

    int code = dialog->ShowModal();
    if (thread.joinable()) thread.join();
    dialog->Destroy();
    return code;
}

}  // namespace lumaro
