// Project menu: the board's pin state exported as a device-tree fragment.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <wx/filedlg.h>

#include "device/board_writer.h"
#include "device/pad_read.h"
#include "model/atomic_file.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/paths.h"
#include "model/pinctrl_dts.h"
#include "shell/main_frame.h"
#include "shell/output_panel.h"
#include "ui/wait_dialog.h"

namespace lumaro {

namespace {

// Writes the board's present pin state to a device-tree file at a path the user picks. The handler
// reads the IOMUX registers through ReadIomuxFromBoard, then has a background worker read every
// GPIO's pad, and joins the two into the text only when both are complete. PadResult carries the
// worker's pads, or its error text, back to the handler. A failed or cancelled read returns before
// anything is written.
constexpr TextPair DIALOG_SAVE_DTS{"Export Pin State as Device Tree", "将引脚状态导出为设备树"};
constexpr TextPair MSG_READ_EVERY_GPIO{"Reading every GPIO from device,please wait...",
                                       "正在从设备读取所有GPIO,请耐心等待..."};
constexpr TextPair MSG_EXPORT_DTS_DONE{"Pin state exported as device tree: {}", "引脚状态已导出为设备树:{}"};
constexpr TextPair MSG_EXPORT_DTS_ERR{"Failed to export the pin state", "导出引脚状态失败"};

// What the worker hands back once the wait has ended.
struct PadResult {
    // Guards the two fields below: the worker fills them and the handler reads them.
    std::mutex mutex;
    std::vector<PadReading> pads;
    // Empty while nothing has gone wrong. The handler also stores the text of an unanswered pad
    // here, so one test covers both kinds of failure.
    std::string failure;
};

}  // namespace

void MainFrame::OnExportDts(wxCommandEvent&) {
    if (!_open_chip || !_device) return;
    try {
        wxFileDialog dialog(this, Text(DIALOG_SAVE_DTS), wxGetCwd(), to_wx(_current_chip + "_pinstate.dtsi"), "*.dtsi",
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK) return;
        const std::filesystem::path path = path_from_utf8(from_wx(dialog.GetPath()));
        // Taken before the reads, so the file's origin names the moment the reading began and not
        // the moment of writing.
        const auto time = std::chrono::system_clock::now();
        // The board as it is now: its IOMUX read as Read IOmux reads it
        // (that shows its own failure), then every GPIO's pad.
        std::optional<RegisterValues> values = ReadIomuxFromBoard(false);
        if (!values) return;
        // The lambda copies this pointer, so the result lives for as long as either side still
        // holds it.
        auto result = std::make_shared<PadResult>();
        // This and the pointer below reach into _device and _open_chip, so both objects must stay
        // in place until the worker has ended.
        Device* device = _device.get();
        const ChipValue* gpio_op_data = &_open_chip->gpio_op_data();
        const wxString message = Text(MSG_READ_EVERY_GPIO);
        run_with_wait_dialog(
            message,
            [result, device, gpio_op_data, message](WaitContext& ctx) {
                try {
                    std::vector<PadReading> pads =
                        read_every_pad(*device, *gpio_op_data, [&](std::size_t done, std::size_t total) {
                            // With 40 of 128 pads done, the message ends in "40 / 128".
                            ctx.ShowMessage(fmt::format("{}  {} / {}", message.utf8_string(), done, total));
                            return true;
                        });
                    // Locked only after the slow read, and released with the block, before ctx.End
                    // lets the handler go on and take the same mutex.
                    std::lock_guard lock(result->mutex);
                    result->pads = std::move(pads);
                } catch (const std::exception& e) {
                    LOG_DEBUG("{}", e.what());
                    std::lock_guard lock(result->mutex);
                    result->failure = e.what();
                }
                ctx.End(0);
            },
            WorkerKind::background);
        std::lock_guard lock(result->mutex);
        // A board that stopped answering would leave a file of holes.
        if (result->failure.empty()) result->failure = unanswered_pad(result->pads);
        if (!result->failure.empty()) {
            show_error(this, Text(MSG_EXPORT_DTS_ERR), result->failure);
            return;
        }

        const DtsOrigin origin{_current_chip, journal_board_name(*_device), time, "Lumaro " + _app_version};
        const PinctrlDts dts = pinctrl_dts(*_open_chip, _open_chip->snapshot(_current_chip, *values).pins,
                                           result->pads, origin);
        std::string why;
        if (!write_file_atomically(path, dts.text, &why)) {
            show_error(this, Text(MSG_EXPORT_DTS_ERR), path.string() + ": " + why);
            return;
        }
        if (OutputPanelEx* out = Output()) {
            out->AppendLine(pinctrl_wrote_line(path.string(), dts));
            // These settings are missing from a file that was written all the same, so this is a
            // note in the Output and not an error.
            if (dts.unread > 0)
                out->AppendLine(fmt::format("{} settings could not be read; the file says which in comments", dts.unread));
        }
        show_info(this, fill_in(Text(MSG_EXPORT_DTS_DONE), to_wx(path.filename().string())));
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_EXPORT_DTS_ERR), e.what());
    }
}

}  // namespace lumaro
