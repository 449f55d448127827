// Connecting and disconnecting the board.

#include <algorithm>
#include <map>

#include <wx/aui/auibook.h>
#include <wx/choicdlg.h>
#include <wx/menu.h>

#include "device/adb_device.h"
#include "device/board_identity.h"
#include "device/board_writer.h"
#include "device/connect.h"
#include "device/ocd_device.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "pages/panel_debug.h"
#include "shell/board_chooser_dlg.h"
#include "shell/main_frame.h"
#include "shell/output_panel.h"

namespace lumaro {

namespace {

constexpr TextPair MSG_DISCONN_ERR{"Disconnection failed", "断开连接失败"};
constexpr TextPair STR_CHOOSE_BOARD_TITLE{"Choose a Board", "选择开发板"};
constexpr TextPair MSG_CHOOSE_BOARD{"Several boards are attached. Connect to:", "连接了多块开发板,请选择要连接的一块:"};
constexpr TextPair MSG_WRITES_REFUSED{"Every write to this board is refused until you confirm \"Write anyway\".",
                                      "在您确认“仍然写入”之前,对此开发板的所有写入都将被拒绝。"};
constexpr TextPair MSG_OTHER_BOARD{"The remembered board {} is not attached. Connect to {} instead?",
                                   "记住的开发板{}没有连接。改为连接{}吗?"};
constexpr TextPair ERR_LIST_BOARDS{"Failed to list the boards", "列出开发板失败"};
constexpr TextPair MSG_WRITE_ANYWAY_QUESTION{"Write to it anyway?", "仍然写入此开发板吗?"};

// The Chinese half of each connection failure's message; the English half
// comes from the device layer, which the command line shares.
const char* chinese_message(ConnectFailure failure) {
    switch (failure) {
    case ConnectFailure::none: return "";
    case ConnectFailure::no_board: return "没有找到可连接设备";
    case ConnectFailure::many_boards: return "找到多台可连接设备,请先断开无关设备";
    case ConnectFailure::unauthorized: return "开发板尚未授权此电脑:请在开发板上允许USB调试,然后重新连接";
    case ConnectFailure::no_permission: return "没有打开开发板USB设备的权限:请为其添加udev规则";
    case ConnectFailure::offline: return "开发板处于离线状态:请重新插拔数据线或重启开发板上的adb";
    case ConnectFailure::denied: return "{}没有执行权限,请chmod";
    case ConnectFailure::halt: return "OpenOCD挂起CPU失败";
    case ConnectFailure::root: return "提升Root权限失败";
    case ConnectFailure::io_missing: return "Shell模式下IO命令不存在";
    // Somebody else's debugger server holds the port ours needs; we leave it be.
    case ConnectFailure::port_busy: return "另一个调试服务器正在使用端口{}";
    case ConnectFailure::other: return "连接失败";
    }
    return "连接失败";
}

}  // namespace

void MainFrame::HandToPages(Device* device) {
    _pin_page->SetDevice(device);
    _iomux_page->SetDevice(device);
    _domain_page->SetDevice(device);
    _gpio_page->SetDevice(device);
    _retired_devices.clear();  // no page refers to them any more
}

namespace {

// Taken once at connect time: the devices answer these under their lock.
std::string connected_board_name(Device* device) {
    if (auto* adb = dynamic_cast<AdbDevice*>(device)) return adb->serial();
    if (auto* ocd = dynamic_cast<OcdDevice*>(device)) return ocd->target();
    return {};
}

}  // namespace

std::optional<std::string> MainFrame::ChooseBoard() {
    std::vector<AdbDevice::Board> boards;
    try {
        boards = AdbDevice::ListBoards(_program_dir);
    } catch (const std::exception& e) {
        // Connecting lists them again and reports the failure.
        LOG_DEBUG("{}", e.what());
        return std::string();
    }
    const auto ready = [](const AdbDevice::Board& b) { return b.state == "device"; };
    const std::string remembered = _settings.adb_serial();
    if (std::count_if(boards.begin(), boards.end(), ready) < 2) {
        // The remembered board is gone and another one is there: it may be a
        // different board on the bench, so ask before using it.
        auto only = std::find_if(boards.begin(), boards.end(), ready);
        if (only != boards.end() && !remembered.empty() && only->serial != remembered &&
            !ask_yes_no(this, to_wx(fmt::format(fmt::runtime(Text(MSG_OTHER_BOARD).utf8_string()), remembered,
                                                only->serial))))
            return std::nullopt;
        return std::string();
    }
    if (std::any_of(boards.begin(), boards.end(),
                    [&](const AdbDevice::Board& b) { return ready(b) && b.serial == remembered; }))
        return remembered;

    // Every board adb lists, so that one waiting for consent shows up too;
    // connecting to it then says what it waits for.
    std::map<std::string, std::string> models;
    try {
        models = AdbDevice::BoardModels(_program_dir);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());  // the rows go without models
    }
    wxArrayString rows;
    for (const AdbDevice::Board& b : boards) {
        auto model = models.find(b.serial);
        rows.Add(to_wx(b.serial + "    " + b.state + (model == models.end() ? "" : "    " + model->second)));
    }
    wxSingleChoiceDialog dialog(this, Text(MSG_CHOOSE_BOARD), Text(STR_CHOOSE_BOARD_TITLE), rows);
    const auto first_ready = std::find_if(boards.begin(), boards.end(), ready);
    dialog.SetSelection(static_cast<int>(first_ready - boards.begin()));
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    const int chosen = dialog.GetSelection();
    if (chosen < 0 || chosen >= static_cast<int>(boards.size())) return std::nullopt;
    _settings.set_adb_serial(boards[static_cast<size_t>(chosen)].serial);
    return boards[static_cast<size_t>(chosen)].serial;
}

void MainFrame::OnChooseBoardMenu(wxCommandEvent&) {
    std::vector<AdbDevice::Board> boards;
    std::map<std::string, std::string> models;
    try {
        boards = AdbDevice::ListBoards(_program_dir);
        models = AdbDevice::BoardModels(_program_dir);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(ERR_LIST_BOARDS), e.what());
        return;
    }
    BoardChooserDlg dialog(this, _language, std::move(boards), std::move(models), _settings.adb_serial());
    dialog.ShowModal();
    // Forget holds even when the dialog is then cancelled.
    _settings.set_adb_serial(dialog.Remembered());
}

void MainFrame::OnConnectDevice(wxCommandEvent&) {
    ConnectRequest request;
    request.program_dir = _program_dir;
    request.temp_dir = _folders.temp_dir;
    request.type = _menu_device->IsChecked(MENU_DEVICE_OPENOCD) ? DEVICE_OPENOCD : DEVICE_ADB;
    if (request.type == DEVICE_ADB) {
        std::optional<std::string> serial = ChooseBoard();
        if (!serial) return;
        request.serial = *serial;
    }
    request.chip = _current_chip;
    request.openocd_config = _settings.openocd_config();
    Connection connection = connect_device(request);
    // A device whose halt or root failed stays attached: Disconnect is offered.
    if (connection.device) SetDevice(std::move(connection.device));
    _board_name = connected_board_name(_device.get());
    _writer->set_board_question(std::nullopt);
    if (connection.ok()) {
        HandToPages(_device.get());
        CheckBoardIdentity();
        return;
    }
    const TextPair pair{connect_failure_message(connection.failure), chinese_message(connection.failure)};
    const wxString message = fill_in(Text(pair), to_wx(connection.fill));
    if (connection.cause.empty())
        show_error(this, message);
    else
        show_error(this, message, connection.cause);
}

void MainFrame::CheckBoardIdentity() {
    if (!_open_chip || !_device) return;
    const auto found = check_board_identity(*_device, _current_chip, _open_chip->description());
    if (!found) {
        // The description's author chose not to say what its boards are.
        Output()->AppendLine(_lang == 1 ? "注意:" + _current_chip + " 的芯片描述没有 compatible 字符串和标识寄存器,未核对开发板"
                                        : "Note: the description of " + _current_chip +
                                              " names no compatible strings and no identity register: the board was "
                                              "not checked against it");
        return;
    }
    const IdentityCheck& check = *found;
    if (!check.late.empty())
        Output()->AppendLine(_lang == 1 ? "开发板型号来迟(" + check.late + "),已采用"
                                        : "The board's identity " + check.late + "; its answer was used");
    if (check.verdict == IdentityVerdict::match) return;
    // Cannot tell is no licence to write: the same question as another chip's board.
    const std::string& text = _lang == 1 ? check.text_cn : check.text;
    const long line = Output()->AppendLine(text);
    Output()->SetLineColour(line, *wxRED);
    _writer->set_board_question(WriteQuestion{WriteRisk::other_chip,
                                              check.text + ". " + MSG_WRITE_ANYWAY_QUESTION.eng,
                                              check.text_cn + "。" + MSG_WRITE_ANYWAY_QUESTION.cn});
    show_warning(this, to_wx(text) + "\n\n" + Text(MSG_WRITES_REFUSED));
}

void MainFrame::OnDisconnectDevice(wxCommandEvent&) {
    try {
        if (_device) _device->Disconnect();
        SetDevice(nullptr);
        HandToPages(nullptr);
        _writer->set_board_question(std::nullopt);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_DISCONN_ERR), e.what());
    }
}

void MainFrame::SetDevice(std::unique_ptr<Device> device) {
    // The pages may still hold the old device until they are handed the new
    // one; keep it alive until then.
    if (_device) _retired_devices.push_back(std::move(_device));
    _device = std::move(device);
    // Another board, or none: the owners shown were the old board's.
    _pin_page->SetClaims({});
    // The journal names the board of every write: named here, at connect.
    _writer->set_board(_device ? journal_board_name(*_device) : std::string());
}

}  // namespace lumaro
