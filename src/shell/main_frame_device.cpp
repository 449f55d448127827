// Connecting and disconnecting the board.

#include <wx/menu.h>
#include <wx/aui/auibook.h>

#include "device/adb_device.h"
#include "device/ocd_device.h"
#include "model/ascii.h"
#include "model/debug_targets.h"
#include "model/log.h"
#include "pages/panel_debug.h"
#include "shell/main_frame.h"

namespace lumaro {

namespace {

constexpr TextPair MSG_CONN_NO_DEV_ERR{"No found any devices", "没有找到可连接设备"};
constexpr TextPair MSG_CONN_MANY_DEV_ERR{"Found many device,please diconnect them",
                                         "找到多台可连接设备,请先断开无关设备"};
constexpr TextPair MSG_CONN_DENY{"{} Permission Denied,please chmod", "{}没有执行权限,请chmod"};
constexpr TextPair MSG_CONN_HALT_ERR{"OpenOCD failed to let cpu halted", "OpenOCD挂起CPU失败"};
// Somebody else's debugger server holds the port ours needs; we leave it be.
constexpr TextPair MSG_CONN_PORT_BUSY{"Another debugger server is using port {}", "另一个调试服务器正在使用端口{}"};
constexpr TextPair MSG_ROOT_ERR{"Root failed", "提升Root权限失败"};
constexpr TextPair MSG_IO_CMD_ERR{"IO command is not existed in the shell", "Shell模式下IO命令不存在"};
constexpr TextPair MSG_CONN_ERR{"Connection failed", "连接失败"};
constexpr TextPair MSG_DISCONN_ERR{"Disconnection failed", "断开连接失败"};
// A board adb lists but cannot use yet.
constexpr TextPair MSG_CONN_UNAUTHORIZED{
    "The board has not authorized this computer: accept the USB debugging prompt on the board, then connect again",
    "开发板尚未授权此电脑:请在开发板上允许USB调试,然后重新连接"};
constexpr TextPair MSG_CONN_OFFLINE{"The board is offline: reconnect its cable or restart adb on the board",
                                    "开发板处于离线状态:请重新插拔数据线或重启开发板上的adb"};
constexpr TextPair MSG_CONN_NO_PERMISSION{
    "No permission to open the board's USB device: add a udev rule for it",
    "没有打开开发板USB设备的权限:请为其添加udev规则"};

// Why no board is ready, from the states adb lists (none for no board at all).
const TextPair* unready_board_message(const std::vector<AdbDevice::Board>& boards) {
    for (const auto& b : boards)
        if (b.state == "unauthorized") return &MSG_CONN_UNAUTHORIZED;
    for (const auto& b : boards)
        if (b.state.starts_with("no permissions")) return &MSG_CONN_NO_PERMISSION;
    for (const auto& b : boards)
        if (b.state == "offline") return &MSG_CONN_OFFLINE;
    return nullptr;
}

}  // namespace

void MainFrame::HandToPages(Device* device) {
    FindPage<PinPanelEx>(_nb_debug, Text(MENU_VIEW_PIN_TEXT))->SetDevice(device);
    FindPage<PeripheralPanelEx>(_nb_debug, Text(MENU_VIEW_IOMUX_TEXT))->SetDevice(device);
    FindPage<RegulatorPanelEx>(_nb_debug, Text(MENU_VIEW_DOMAIN_TEXT))->SetDevice(device);
    FindPage<GpioPanelEx>(_nb_debug, Text(MENU_VIEW_GPIO_TEXT))->SetDevice(device);
    _retired_devices.clear();  // no page refers to them any more
}

void MainFrame::OnConnectDevice(wxCommandEvent&) {
    std::string label;
    try {
        if (_menu_device->IsChecked(MENU_DEVICE_OPENOCD)) {
            label = "OpenOCD";
            // A stock OpenOCD configuration in the settings takes the place of
            // the bundled server; its file names the target, not our table.
            OcdOptions options;
            options.port = OcdDevice::kDefaultPort;
            options.config = _settings.openocd_config();
            auto ocd = std::make_unique<OcdDevice>(_program_dir, options);
            OcdDevice* raw = ocd.get();
            SetDevice(std::move(ocd));
            auto target = debugger_target(_current_chip);
            if (!target && options.config.empty())
                throw AdbFailure(_current_chip + " is not a supported debugger target");
            raw->Connect(target.value_or(ascii_lower(_current_chip)));
            raw->DoHalt();
        } else {
            label = "ADB";
            auto boards = AdbDevice::ListBoards(_program_dir);
            std::vector<std::string> serials;
            for (const auto& b : boards)
                if (b.state == "device") serials.push_back(b.serial);
            if (serials.empty()) {
                const TextPair* unready = unready_board_message(boards);
                show_error(this, Text(unready ? *unready : MSG_CONN_NO_DEV_ERR));
                return;
            }
            if (serials.size() > 1) {
                show_error(this, Text(MSG_CONN_MANY_DEV_ERR));
                return;
            }
            SetDevice(std::make_unique<AdbDevice>(_program_dir));
            _device->Connect(serials.front());
        }
        HandToPages(_device.get());
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        std::string text = ascii_lower(e.what());
        wxString message;
        if (text.find("denied") != std::string::npos) {
            message = fill_in(Text(MSG_CONN_DENY), label);
        } else if (text.find("halt") != std::string::npos) {
            message = Text(MSG_CONN_HALT_ERR);
        } else if (text.find("root failed") != std::string::npos) {
            message = Text(MSG_ROOT_ERR);
        } else if (text.find("io not found") != std::string::npos) {
            message = Text(MSG_IO_CMD_ERR);
        } else if (text.starts_with(OcdDevice::kPortInUse)) {
            message = fill_in(Text(MSG_CONN_PORT_BUSY), std::to_string(OcdDevice::kDefaultPort));
        } else {
            message = Text(MSG_CONN_ERR);
        }
        show_error(this, message, e.what());
    }
}

void MainFrame::OnDisconnectDevice(wxCommandEvent&) {
    try {
        if (_device) _device->Disconnect();
        SetDevice(nullptr);
        HandToPages(nullptr);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_DISCONN_ERR));
    }
}

void MainFrame::SetDevice(std::unique_ptr<Device> device) {
    // The pages may still hold the old device until they are handed the new
    // one; keep it alive until then.
    if (_device) _retired_devices.push_back(std::move(_device));
    _device = std::move(device);
}

}  // namespace lumaro
