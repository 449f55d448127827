// Function menu: reading every IOMUX register from the board.
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <wx/aui/auibook.h>

#include "device/claim_check.h"
#include "device/device.h"
#include "device/iomux_read.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/register_values.h"
#include "pages/gpio_panel.h"
#include "pages/panel_debug.h"
#include "shell/main_frame.h"
#include "shell/output_panel.h"
#include "ui/wait_dialog.h"

namespace lumaro {

namespace {

constexpr TextPair MSG_READ_DEVICE_IOMUX{"Reading IOmux from device,please wait...",
                                         "正在从设备读取IOmux,请耐心等待..."};
constexpr TextPair ERR_READ_DEVICE_IOMUX{"Failed to read IOmux", "读取IOmux失败"};
constexpr TextPair MSG_READ_IOMUX_DONE{"Read IOmux OK", "读取IOmux成功"};
constexpr TextPair STR_READ_IOMUX_CANCELLED{"Read IOmux cancelled: nothing was changed", "读取IOmux已取消:未改动任何内容"};

// Hands one result from the worker to the user-interface thread.
template <typename T>
class ResultQueue {
public:
    void put(T value) {
        std::lock_guard lock(_mutex);
        _value = std::move(value);
    }
    std::optional<T> take() {
        std::lock_guard lock(_mutex);
        return std::move(_value);
    }

private:
    std::mutex _mutex;
    std::optional<T> _value;
};

}  // namespace

// Reads every IOMUX register in document order; the Output lines and the
// progress go through the dialog's queue, the values (or the failure's text)
// through the result queue.
// Without an Output page (out null) the lines go nowhere.
static void read_iomux_from_device_proc(WaitContext& ctx, OutputPanelEx* out, Device* device,
                                        const ChipValue* iomux_register, ResultQueue<RegisterValues>& queue, ResultQueue<std::string>& failure,
                                        ResultQueue<PinClaims>* claims) {
    try {
        if (out) ctx.Post([out] { out->Clear(); });
        if (!device || !iomux_register) throw std::runtime_error("no device or no chip");
        IomuxReadSink sink{
            [&](std::string line) {
                if (out) ctx.Post([out, line = std::move(line)] { out->AppendLine(line); });
            },
            [&](size_t done, size_t total) { ctx.ShowCount(done, total); },
            [&] { return ctx.Cancelled(); },
        };
        RegisterValues values = read_iomux_registers(*device, *iomux_register, sink);
        if (claims) {
            // A board whose claims cannot be read has no owners to show; the
            // registers are read all the same.
            try {
                claims->put(read_pin_claims(*device));
            } catch (const std::exception& e) {
                LOG_DEBUG("{}", e.what());
            }
        }
        queue.put(std::move(values));
    } catch (const IomuxReadStopped&) {
        // The caller sees the cancel in the dialog's outcome.
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        failure.put(e.what());
    }
    ctx.End(0);
}

std::optional<RegisterValues> MainFrame::ReadIomuxFromBoard(bool report, PinClaims* claims) {
    ResultQueue<RegisterValues> queue;
    ResultQueue<std::string> failure;
    ResultQueue<PinClaims> claims_queue;
    OutputPanelEx* out = report ? Output() : nullptr;
    Device* device = _device.get();
    const ChipValue* iomux = _current_chip_dict ? &_current_chip_dict->at("iomux_register") : nullptr;
    const std::size_t total = iomux && iomux->is_object() ? iomux->size() : 0;
    const ProgressOutcome outcome = run_with_progress_dialog(
        this, _lang, Text(MSG_READ_DEVICE_IOMUX), total, [&, out, device, iomux](WaitContext& ctx) {
            read_iomux_from_device_proc(ctx, out, device, iomux, queue, failure, claims ? &claims_queue : nullptr);
        });
    if (outcome.cancelled) {
        // What was read is dropped whole: the pages keep what they showed.
        if (OutputPanelEx* output = Output()) output->AppendLine(from_wx(Text(STR_READ_IOMUX_CANCELLED)));
        return std::nullopt;
    }
    auto result = queue.take();
    if (!result) {
        show_error(this, Text(ERR_READ_DEVICE_IOMUX), failure.take().value_or(""));
        return std::nullopt;
    }
    if (claims) *claims = claims_queue.take().value_or(PinClaims{});
    return result;
}

void MainFrame::OnReadDeviceData(wxCommandEvent&) {
    try {
        PinClaims claims;
        auto result = ReadIomuxFromBoard(true, &claims);
        if (!result) return;
        _pin_page->UpdateUI(*result);
        _pin_page->SetClaims(std::move(claims));
        _iomux_page->UpdateUI(*result);
        if (_open_chip) _gpio_page->ShowFunctions(_open_chip->snapshot(_current_chip, *result).pins);
        show_info(this, Text(MSG_READ_IOMUX_DONE));
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(ERR_READ_DEVICE_IOMUX), e.what());
    }
}

}  // namespace lumaro
