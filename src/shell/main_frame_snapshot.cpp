// Function menu: the board's IOMUX state saved as a snapshot, and what
// changed on the board since a snapshot.
#include <filesystem>

#include <fmt/format.h>
#include <wx/aui/auibook.h>
#include <wx/filedlg.h>

#include "model/board_snapshot.h"
#include "model/chip_file.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "pages/panel_debug.h"
#include "shell/main_frame.h"
#include "shell/output_panel.h"

namespace lumaro {

namespace {

constexpr TextPair DIALOG_SAVE_SNAPSHOT{"Save Board Snapshot", "保存板子快照"};
constexpr TextPair DIALOG_OPEN_SNAPSHOT{"Compare with Snapshot", "与快照比较"};
constexpr TextPair MSG_SAVE_SNAPSHOT_DONE{"Board snapshot saved", "板子快照已保存"};
constexpr TextPair MSG_SAVE_SNAPSHOT_ERR{"Failed to save the board snapshot", "保存板子快照失败"};
constexpr TextPair MSG_READ_SNAPSHOT_ERR{"Failed to read the snapshot", "读取快照失败"};
constexpr TextPair MSG_SNAPSHOT_OTHER_CHIP{"The snapshot is of another chip: {}", "快照属于另一颗芯片:{}"};
constexpr TextPair STR_COMPARED_WITH{"Changes since the snapshot {}:", "自快照 {} 以来的变化:"};
constexpr TextPair STR_NO_CHANGE{"No change since the snapshot {}", "自快照 {} 以来没有变化"};

}  // namespace

void MainFrame::OnSnapshotUpdateUI(wxUpdateUIEvent& event) {
    // Both read the board at that moment.
    event.Enable(ChipOpen() && Connected());
}

void MainFrame::OnSaveSnapshot(wxCommandEvent&) {
    if (!_open_chip) return;
    try {
        wxFileDialog dialog(this, Text(DIALOG_SAVE_SNAPSHOT), wxGetCwd(), to_wx(_current_chip + "_snapshot.json"),
                            "*.json", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK) return;
        const std::filesystem::path path(from_wx(dialog.GetPath()));
        // The board as it is now, not as an earlier read left it.
        std::optional<RegisterValues> values = ReadIomuxFromBoard(false);
        if (!values) return;
        const BoardSnapshot snapshot = _open_chip->snapshot(_current_chip, *values);
        if (!write_file_atomically(path, snapshot_json(snapshot).dump(2) + "\n")) {
            show_error(this, Text(MSG_SAVE_SNAPSHOT_ERR), path.string());
            return;
        }
        show_info(this, Text(MSG_SAVE_SNAPSHOT_DONE));
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_SAVE_SNAPSHOT_ERR), e.what());
    }
}

void MainFrame::OnCompareSnapshot(wxCommandEvent&) {
    if (!_open_chip) return;
    wxFileDialog dialog(this, Text(DIALOG_OPEN_SNAPSHOT), wxGetCwd(), wxEmptyString, "*.json",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::filesystem::path path(from_wx(dialog.GetPath()));
    BoardSnapshot saved;
    try {
        std::optional<std::string> bytes = read_file_bytes(path);
        if (!bytes) throw std::runtime_error("cannot read " + path.string());
        saved = snapshot_from_text(*bytes);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_READ_SNAPSHOT_ERR), e.what());
        return;
    }
    if (saved.chip != _current_chip) {
        show_error(this, fill_in(Text(MSG_SNAPSHOT_OTHER_CHIP), to_wx(saved.chip)));
        return;
    }
    try {
        std::optional<RegisterValues> values = ReadIomuxFromBoard(false);
        if (!values) return;
        const BoardSnapshot now = _open_chip->snapshot(_current_chip, *values);
        const SnapshotDiff diff = diff_snapshots(saved, now);

        const wxString file = to_wx(path.filename().string());
        std::vector<std::string> lines{from_wx(fill_in(Text(diff.empty() ? STR_NO_CHANGE : STR_COMPARED_WITH), file))};
        for (std::string& line : diff_lines(diff)) lines.push_back("    " + line);
        if (OutputPanelEx* out = Output()) {
            out->Clear();
            for (const std::string& line : lines) out->AppendLine(line);
        }
        // The pages show the board as it is now, the changed pins marked.
        auto* pins = _pin_page;
        pins->UpdateUI(*values);
        _iomux_page->UpdateUI(*values);
        std::vector<std::string> changed;
        for (const PinChange& p : diff.pins) changed.push_back(p.pin);
        pins->MarkChangedPins(std::move(changed));
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_READ_SNAPSHOT_ERR), e.what());
    }
}

}  // namespace lumaro
