// Function menu: exporting the GPIO settings workbook.
#include <filesystem>
#include <memory>
#include <string>

#include <wx/filedlg.h>

#include "model/log.h"
#include "model/paths.h"
#include "shell/main_frame.h"
#include "ui/wait_dialog.h"
#include "xlsx/gpio_workbook.h"

namespace lumaro {

namespace {

// Fills a workbook template with the open chip's GPIO settings and saves it where the user
// chooses. The handler picks the paths and waits while a worker runs export_gpio_xls_proc, which
// turns exceptions into a failure code. The code comes back as the result of run_with_wait_dialog,
// the failure's text through a string that both sides share. The settings come from the chip
// description, so no board is needed.
constexpr TextPair DIALOG_SAVE_XLS_FILE{"Save into a Excel File", "保存到一个Excel文件"};
constexpr TextPair MSG_EXPORT_GPIO_XLS{"Exporting GPIO settings into XLS,please wait...",
                                       "正在导出GPIO配置到XLS,请耐心等待..."};
constexpr TextPair MSG_EXPORT_GPIO_DONE{"Export GPIO settings OK", "导出GPIO配置完成"};
constexpr TextPair MSG_EXPORT_GPIO_ERR{"Failed to export GPIO settings", "导出GPIO配置失败"};

// Fills a copy of the template; the workbook appears at the output path only
// when it is complete.
void export_gpio_xls_proc(WaitContext& ctx, std::filesystem::path template_path, std::filesystem::path output,
                          const ChipValue* chip, std::string* why) {
    // Starts as a failure, so a null chip ends the wait with GPIO_XLS_FAILED and leaves why as it
    // was.
    int code = GPIO_XLS_FAILED;
    try {
        if (chip) code = export_gpio_workbook(template_path, output, *chip, why);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        *why = e.what();
        code = GPIO_XLS_FAILED;
    }
    // Reached after a caught exception as well as after a normal return, so the waiting handler
    // gets its code either way.
    ctx.End(code);
}

}  // namespace

void MainFrame::OnExportGpioXls(wxCommandEvent&) {
    try {
        wxFileDialog dialog(this, Text(DIALOG_SAVE_XLS_FILE), wxGetCwd(), to_wx(_current_chip + "_GPIO"), "*.xlsx",
                            wxFD_SAVE);
        if (dialog.ShowModal() != wxID_OK) return;
        std::filesystem::path output = path_from_utf8(from_wx(dialog.GetPath()));
        std::filesystem::path template_path = _program_dir / "template.xlsx";
        // Points into _current_chip_doc, which must stay loaded until the worker has ended.
        const ChipValue* chip = _current_chip_dict;
        // Written by the worker, read here only after the wait has ended.
        auto why = std::make_shared<std::string>();
        int code = run_with_wait_dialog(
            Text(MSG_EXPORT_GPIO_XLS),
            [template_path, output, chip, why](WaitContext& ctx) {
                export_gpio_xls_proc(ctx, template_path, output, chip, why.get());
            },
            WorkerKind::foreground);
        if (code == GPIO_XLS_OK)
            show_info(this, Text(MSG_EXPORT_GPIO_DONE));
        else
            show_error(this, Text(MSG_EXPORT_GPIO_ERR), *why);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_EXPORT_GPIO_ERR), e.what());
    }
}

}  // namespace lumaro
