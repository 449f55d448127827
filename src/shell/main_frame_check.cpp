// Function menu: checking the mode select of every ticked peripheral.
#include <optional>
#include <stdexcept>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/colour.h>

#include "device/batched_reads.h"
#include "device/device.h"
#include "model/log.h"
#include "model/mode_check.h"
#include "pages/panel_debug.h"
#include "shell/main_frame.h"
#include "shell/output_panel.h"
#include "ui/wait_dialog.h"

namespace lumaro {

namespace {

constexpr TextPair MSG_CHECK_MODE_IOMUX{"Checking IOmux for device,please wait...",
                                        "正在检查设备IOmux配置,请耐心等待..."};
constexpr TextPair MSG_CHECK_MODE_DONE{"Check IOmux OK", "检查IOmux完成"};
constexpr TextPair STR_CHECK_MODE_CANCELLED{"Check IOmux cancelled: nothing was checked", "检查IOmux已取消:未检查任何内容"};

// Mode-select words read between two looks at Cancel.
constexpr std::size_t kCheckPieceWords = 8;

}  // namespace

// Walks the copy of the IOmux tree; only the register reads run here, every
// Output change is posted to the user-interface thread in the walk's order.
static void check_mode_config_proc(WaitContext& ctx, OutputPanelEx* out, Device* device, const ChipValue* ip_mode_sel,
                                   const std::vector<TreeNode>& peripherals) {
    try {
        // The page keeps what it shows when there is nothing to check with.
        if (!ip_mode_sel || !ip_mode_sel->is_object()) throw std::runtime_error("the chip description has no ip_mode_sel");
        // Without a device every read fails as a board that went away does.
        const std::vector<uint32_t> addresses = addresses_read([&](const WordReader& dry) {
            check_mode_config(peripherals, ip_mode_sel, dry, [](const ReportLine&) {});
        });
        ctx.ShowCount(0, addresses.size());
        const BatchedWords words(device, addresses, kCheckPieceWords, [&ctx](std::size_t done, std::size_t total) {
            ctx.ShowCount(done, total);
            return !ctx.Cancelled();
        });
        // Cancelled: the Output page keeps what it showed.
        if (words.stopped() || ctx.Cancelled()) {
            ctx.End(0);
            return;
        }
        ctx.Post([out] { out->Clear(); });
        auto read = words.reader();
        auto emit = [&ctx, out](const ReportLine& line) {
            ctx.Post([out, line] {
                long index = out->AppendLine(line.text);
                if (line.red) out->SetLineColour(index, wxColour(255, 0, 0));
            });
        };
        check_mode_config(peripherals, ip_mode_sel, read, emit);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
    ctx.End(0);
}

void MainFrame::OnPrintModeSelect(wxCommandEvent&) {
    try {
        OutputPanelEx* out = Output();
        Device* device = _device.get();
        const ChipValue* ip_mode_sel = nullptr;
        if (_current_chip_dict)
            if (auto it = _current_chip_dict->find("ip_mode_sel"); it != _current_chip_dict->end()) ip_mode_sel = &*it;
        // The progress dialog blocks all input, so this copy is what the tree shows
        // for the whole run.
        auto* page = _iomux_page;
        std::vector<TreeNode> peripherals = page ? page->Snapshot() : std::vector<TreeNode>{};
        const ProgressOutcome outcome = run_with_progress_dialog(
            this, _lang, Text(MSG_CHECK_MODE_IOMUX), 0, [out, device, ip_mode_sel, peripherals](WaitContext& ctx) {
                check_mode_config_proc(ctx, out, device, ip_mode_sel, peripherals);
            });
        if (outcome.cancelled) {
            if (out) out->AppendLine(from_wx(Text(STR_CHECK_MODE_CANCELLED)));
            return;
        }
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
    show_info(this, Text(MSG_CHECK_MODE_DONE));
}

}  // namespace lumaro
