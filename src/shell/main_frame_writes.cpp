// Project menu: this run's register writes saved as a script that replays them.
#include <filesystem>

#include <wx/filedlg.h>

#include "device/board_writer.h"
#include "model/chip_file.h"
#include "model/log.h"
#include "model/paths.h"
#include "shell/main_frame.h"

namespace lumaro {

namespace {

constexpr TextPair DIALOG_SAVE_WRITES{"Save Writes as Script", "将写入保存为脚本"};
constexpr TextPair MSG_SAVE_WRITES_DONE{"Saved {} writes", "已保存 {} 条写入"};
constexpr TextPair MSG_SAVE_WRITES_ERR{"Failed to save the writes", "保存写入失败"};

}  // namespace

// The menu item stays grey until the journal exists and holds at least one entry; OnSaveWrites
// repeats the test for itself.
void MainFrame::OnSaveWritesUpdateUI(wxUpdateUIEvent& event) {
    event.Enable(_journal && !_journal->entries().empty());
}

void MainFrame::OnSaveWrites(wxCommandEvent&) {
    // This is a copy taken before the modal dialog opens, so the script and the count reported at
    // the end come from the same entries even if the journal grows meanwhile.
    const std::vector<JournalEntry> entries = _journal ? _journal->entries() : std::vector<JournalEntry>{};
    if (entries.empty()) return;
    // The first entry's form decides for the whole file: the extension, the dialog's filter and
    // the execute bits.
    const bool shell = entries.front().form == ReplayForm::Adb;
    // With no current chip the suggested name is "board_writes.sh" for a shell script, or
    // "board_writes.tcl" otherwise.
    const wxString name = to_wx((_current_chip.empty() ? std::string("board") : _current_chip) + "_writes") +
                          (shell ? ".sh" : ".tcl");
    wxFileDialog dialog(this, Text(DIALOG_SAVE_WRITES), wxGetCwd(), name, shell ? "*.sh" : "*.tcl",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::filesystem::path path = path_from_utf8(from_wx(dialog.GetPath()));
    // A shell script runs as it is; the bits go on the file written here.
    std::string why;
    if (!write_file_atomically(path, replay_script(entries), &why, shell ? FileBits::add_execute : FileBits::keep)) {
        LOG_DEBUG("writes not saved to {}: {}", path.string(), why);
        show_error(this, Text(MSG_SAVE_WRITES_ERR), why);
        return;
    }
    show_info(this, fill_in(Text(MSG_SAVE_WRITES_DONE), wxString::Format("%zu", entries.size())));
}

}  // namespace lumaro
