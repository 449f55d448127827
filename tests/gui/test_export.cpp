// "Export GPIO XLS" through the window: the save dialog, the wait dialog and
// the messages. The workbook's content is checked by the unit tests.
#include <wx/filedlg.h>

#include "gui/gui_support.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

class Export : public FrameFixture {};

}  // namespace

TEST_F(Export, WritesTheWorkbookOrSaysItFailed) {
    Open();
    OpenChip("HV2200");
    auto out = _dir->path() / "HV2200_GPIO.xlsx";
    wxTEST_DIALOG(Command(MENU_FUN_EXPORT_GPIO_XLS), SaveAs(out),
                  expect_info("Export GPIO settings OK"));
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_GT(std::filesystem::file_size(out), 1000u);

    // Cancelled: nothing happens.
    wxTEST_DIALOG(Command(MENU_FUN_EXPORT_GPIO_XLS), wxExpectModal<wxFileDialog>(wxString(), wxID_CANCEL));

    // Without the template nothing is written.
    std::filesystem::remove(_dir->path() / "template.xlsx");
    auto missing = _dir->path() / "none.xlsx";
    wxTEST_DIALOG(Command(MENU_FUN_EXPORT_GPIO_XLS), SaveAs(missing),
                  expect_error("Failed to export GPIO settings").WithDetail("no template at "));
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A folder stands where the workbook should go: the detail names the file.
    std::filesystem::copy_file(std::filesystem::path(LUMARO_APP_DIR) / "template.xlsx", _dir->path() / "template.xlsx");
    auto taken = _dir->path() / "taken.xlsx";
    std::filesystem::create_directory(taken);
    wxTEST_DIALOG(Command(MENU_FUN_EXPORT_GPIO_XLS), SaveAs(taken),
                  expect_error("Failed to export GPIO settings").WithDetail("taken.xlsx"));
    EXPECT_TRUE(std::filesystem::is_directory(taken));
}
