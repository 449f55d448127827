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

}  // namespace

// Walks the copy of the IOmux tree; only the register reads run here, every
// Output change is posted to the user-interface thread in the walk's order.
static void check_mode_config_proc(WaitContext& ctx, OutputPanelEx* out, Device* device, const ChipValue* ip_mode_sel,
                                   const std::vector<TreeNode>& peripherals) {
    try {
        // The page keeps what it shows when there is nothing to check with.
        if (!ip_mode_sel || !ip_mode_sel->is_object()) throw std::runtime_error("the chip description has no ip_mode_sel");
        ctx.Post([out] { out->Clear(); });
        // Without a device every read fails as a board that went away does.
        const BatchedWords words(device, addresses_read([&](const WordReader& dry) {
            check_mode_config(peripherals, ip_mode_sel, dry, [](const ReportLine&) {});
        }));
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
        // The wait dialog blocks all input, so this copy is what the tree shows
        // for the whole run.
        auto* page = _iomux_page;
        std::vector<TreeNode> peripherals = page ? page->Snapshot() : std::vector<TreeNode>{};
        run_with_wait_dialog(
            Text(MSG_CHECK_MODE_IOMUX),
            [out, device, ip_mode_sel, peripherals](WaitContext& ctx) {
                check_mode_config_proc(ctx, out, device, ip_mode_sel, peripherals);
            },
            WorkerKind::background);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
    show_info(this, Text(MSG_CHECK_MODE_DONE));
}

}  // namespace lumaro
