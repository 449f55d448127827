// Function menu: the board's IOMUX state saved as a snapshot, and what
// changed on the board since a snapshot.
#include <filesystem>
#include <mutex>

#include <fmt/format.h>
#include <wx/aui/auibook.h>
#include <wx/filedlg.h>

#include "device/board_access.h"
#include "device/pad_snapshot.h"
#include "model/board_snapshot.h"
#include "model/chip_file.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/paths.h"
#include "pages/gpio_panel.h"
#include "pages/panel_debug.h"
#include "shell/main_frame.h"
#include "shell/output_panel.h"
#include "ui/wait_dialog.h"

namespace lumaro {

namespace {

// Saves the board's IOMUX and pad state as a JSON snapshot, and shows what has changed on the
// board since a saved one. Both commands read the board afresh through ReadSnapshotFromBoard,
// which takes the IOMUX registers first and then adds the pad settings on a worker thread.
// Comparing loads and checks the file before it touches the board, then lists the differences in
// the Output and refreshes the pages with the new values. A snapshot without pad settings is
// compared by its IOMUX alone.
constexpr TextPair DIALOG_SAVE_SNAPSHOT{"Save Board Snapshot", "保存板子快照"};
constexpr TextPair DIALOG_OPEN_SNAPSHOT{"Compare with Snapshot", "与快照比较"};
constexpr TextPair MSG_SAVE_SNAPSHOT_DONE{"Board snapshot saved", "板子快照已保存"};
constexpr TextPair MSG_SAVE_SNAPSHOT_ERR{"Failed to save the board snapshot", "保存板子快照失败"};
constexpr TextPair MSG_READ_SNAPSHOT_ERR{"Failed to read the snapshot", "读取快照失败"};
constexpr TextPair MSG_SNAPSHOT_OTHER_CHIP{"The snapshot is of another chip: {}", "快照属于另一颗芯片:{}"};
constexpr TextPair STR_COMPARED_WITH{"Changes since the snapshot {}:", "自快照 {} 以来的变化:"};
constexpr TextPair STR_NO_CHANGE{"No change since the snapshot {}", "自快照 {} 以来没有变化"};
constexpr TextPair MSG_READING_PADS{"Reading the GPIO settings from the board...", "正在从板子读取GPIO设置..."};
constexpr TextPair STR_PADS_CANCELLED{"Reading the GPIO settings cancelled: nothing was saved or compared",
                                      "读取GPIO设置已取消:未保存也未比较任何内容"};
constexpr TextPair ERR_READ_PADS{"Failed to read the GPIO settings", "读取GPIO设置失败"};
constexpr TextPair STR_NO_PADS{"{} holds no pad settings (an older snapshot): only the IOMUX is compared",
                               "{} 没有保存GPIO设置(旧的快照):只比较IOMUX"};

}  // namespace

// The caller's values are filled as soon as the IOMUX read succeeds, so they can hold new
// registers even when the pad read then fails and nothing is returned. Callers must go by the
// returned optional.
std::optional<BoardSnapshot> MainFrame::ReadSnapshotFromBoard(RegisterValues& values) {
    std::optional<RegisterValues> read = ReadIomuxFromBoard(false);
    if (!read || !_open_chip || !_current_chip_dict) return std::nullopt;
    values = std::move(*read);
    BoardSnapshot snapshot = _open_chip->snapshot(_current_chip, values);

    // The pads: every GPIO in a few exchanges, on a worker so the count moves
    // and Cancel is heard between them.
    Device* device = _device.get();
    const ChipValue* chip = _current_chip_dict;
    const auto op = chip->find("gpio_op_data");
    // Serves only as the progress total. A description without a gpio_op_data object gives 0.
    const std::size_t total = op != chip->end() && op->is_object() ? gpio_members(*op).size() : 0;
    std::mutex mutex;
    PadRead pads;
    std::string failure;
    // A _pad_batch_words of 0 selects the default batch size.
    const std::size_t batch_words = _pad_batch_words ? _pad_batch_words : kEveryGpioBatchWords;
    // The worker captures the mutex, pads, failure and snapshot by reference. They are locals of
    // this method, so the dialog must not return while the worker still uses them.
    const ProgressOutcome outcome = run_with_progress_dialog(
        this, _lang, Text(MSG_READING_PADS), total, [&, device, chip, batch_words](WaitContext& ctx) {
            try {
                if (!device) throw std::runtime_error("no device");
                // The worker fills a copy, which replaces the snapshot only after the whole read
                // has returned. An exception half way therefore leaves no partly filled pads
                // behind.
                BoardSnapshot read_into = snapshot;
                RegisterAccess io = board_register_access(device, nullptr, "Snapshot");
                PadRead r = read_pad_settings(
                    read_into, *device, *chip, io,
                    [&](std::size_t done, std::size_t all) {
                        ctx.ShowCount(done, all);
                        // False asks the read to stop. The test after the dialog then drops the
                        // whole result.
                        return !ctx.Cancelled();
                    },
                    batch_words);
                // Released at the end of the try block, before ctx.End, so the lock taken after
                // the dialog does not have to wait for it.
                std::lock_guard lock(mutex);
                pads = std::move(r);
                snapshot = std::move(read_into);
            } catch (const std::exception& e) {
                LOG_DEBUG("{}", e.what());
                std::lock_guard lock(mutex);
                failure = e.what();
            }
            ctx.End(0);
        });
    // Tested before the failures, so a read the user stopped is noted in the Output and not shown
    // as an error.
    if (outcome.cancelled || pads.stopped) {
        if (OutputPanelEx* output = Output()) output->AppendLine(from_wx(Text(STR_PADS_CANCELLED)));
        return std::nullopt;
    }
    std::lock_guard lock(mutex);
    // Pads that failed one by one are reported only if no exception was. The first text stands for
    // them all: three failures show the first followed by " (+2)", a single one has no suffix.
    if (failure.empty() && !pads.failures.empty()) {
        failure = pads.failures.front();
        if (pads.failures.size() > 1) failure += fmt::format(" (+{})", pads.failures.size() - 1);
    }
    if (!failure.empty()) {
        show_error(this, Text(ERR_READ_PADS), failure);
        return std::nullopt;
    }
    return snapshot;
}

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
        const std::filesystem::path path = path_from_utf8(from_wx(dialog.GetPath()));
        // The board as it is now, not as an earlier read left it.
        RegisterValues values;
        std::optional<BoardSnapshot> snapshot = ReadSnapshotFromBoard(values);
        if (!snapshot) return;
        std::string why;
        if (!write_file_atomically(path, snapshot_json(*snapshot).dump(2) + "\n", &why)) {
            show_error(this, Text(MSG_SAVE_SNAPSHOT_ERR), path.string() + ": " + why);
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
    const std::filesystem::path path = path_from_utf8(from_wx(dialog.GetPath()));
    // Declared outside the try block because the comparison below still needs it. Loading has its
    // own block, so a bad file ends here before the board is read.
    BoardSnapshot saved;
    try {
        std::string why;
        std::optional<std::string> bytes = read_file_bytes(path, &why, kMaxSnapshotBytes);
        // Thrown so that a file that cannot be read and a text that cannot be parsed end in the
        // same error box.
        if (!bytes) throw std::runtime_error(path.string() + ": " + why);
        saved = snapshot_from_text(*bytes);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_READ_SNAPSHOT_ERR), e.what());
        return;
    }
    // Checked before the board is read: a comparison across two chips would mean nothing, and the
    // user is spared the wait.
    if (saved.chip != _current_chip) {
        show_error(this, fill_in(Text(MSG_SNAPSHOT_OTHER_CHIP), to_wx(saved.chip)));
        return;
    }
    try {
        // Starts out holding an empty RegisterValues, because the first branch below passes
        // *values by reference. The second branch assigns the whole optional, which is empty after
        // a failed or cancelled read, and now then stays empty too.
        std::optional<RegisterValues> values(std::in_place);
        std::optional<BoardSnapshot> now;
        // Only a snapshot that holds pad settings needs the slower read of the pads.
        if (saved.gpios) {
            now = ReadSnapshotFromBoard(*values);
        } else if ((values = ReadIomuxFromBoard(false))) {
            now = _open_chip->snapshot(_current_chip, *values);  // an older file: its pads are not compared
        }
        if (!now) return;
        const SnapshotDiff diff = diff_snapshots(saved, *now, &_open_chip->iomux());

        const wxString file = to_wx(path.filename().string());
        // The heading comes first. With no differences it is the only line, apart from the note
        // about missing pad settings.
        std::vector<std::string> lines{from_wx(fill_in(Text(diff.empty() ? STR_NO_CHANGE : STR_COMPARED_WITH), file))};
        if (!diff.settings_compared) lines.push_back(from_wx(fill_in(Text(STR_NO_PADS), file)));
        for (std::string& line : diff_lines(diff)) lines.push_back("    " + line);
        if (OutputPanelEx* out = Output()) {
            // Cleared only once there is a result to show, so an abandoned comparison keeps the
            // earlier lines.
            out->Clear();
            for (const std::string& line : lines) out->AppendLine(line);
        }
        // The pages show the board as it is now, the changed pins marked.
        auto* pins = _pin_page;
        pins->UpdateUI(*values);
        _iomux_page->UpdateUI(*values);
        _gpio_page->ShowFunctions(now->pins);
        // Filled from two sources, so a pin whose function and pad both changed is listed twice. A
        // changed pad whose GPIO no pin carries at present adds nothing, since the lookup goes
        // through the functions just read.
        std::vector<std::string> changed;
        for (const PinChange& p : diff.pins) changed.push_back(p.pin);
        // A pad that changed marks the pin that carries its GPIO.
        for (const SettingChange& c : diff.settings)
            for (const PinFunction& p : now->pins)
                if (p.gpio == c.gpio) changed.push_back(p.pin);
        pins->MarkChangedPins(std::move(changed));
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_READ_SNAPSHOT_ERR), e.what());
    }
}

}  // namespace lumaro
