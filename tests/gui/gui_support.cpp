#include "gui/gui_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "model/chip_file.h"
#include "pages/form/prompt_dlg_base.h"
#include "shell/open_project_dlg.h"

namespace lumaro::test {

namespace fs = std::filesystem;

int GuiTestHook::Enter(wxDialog* dialog) {
    if (dynamic_cast<PromptDlg*>(dialog)) return wxID_NONE;  // the real wait dialog runs
    return wxTestingModalHook::Enter(dialog);
}

void GuiTestHook::ReportFailure(const wxString& message) { ADD_FAILURE() << message.utf8_string(); }

Json default_config(const std::string& language) {
    Json c = Json::object();
    c["APP_VERSION"] = "v9.9";
    c["LANGUAGE"] = language;
    c["RECENT_FILES"] = Json::object();
    c["DEVICE"] = "ADB";
    c["LOG"] = false;
    c["DATA_KEY"] = "kzu";
    return c;
}

ProgramDir::ProgramDir(const Json& config, bool sample_chips) {
    const fs::path app = LUMARO_APP_DIR;
    auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(app / "icon", path() / "icon", opts);
    if (fs::exists(app / "template.xlsx")) fs::copy_file(app / "template.xlsx", path() / "template.xlsx");
    fs::create_directories(path() / "data");
    fs::create_directories(path() / "bin" / "linux");
    if (sample_chips && fs::exists(app / "data")) fs::copy(app / "data", path() / "data", opts);
    AddChip(fs::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT100.json");
    WriteConfig(config);
}

void ProgramDir::AddChip(const fs::path& json_file, const std::string& file_name) {
    auto text = read_file_bytes(json_file);
    ASSERT_TRUE(text) << json_file;
    std::string name = file_name.empty() ? json_file.stem().string() + ".jst" : file_name;
    std::ofstream(path() / "data" / name, std::ios::binary) << rc4_crypt("kzu", *text);
}

void ProgramDir::AddChipJson(const Json& chip, const std::string& file_name) {
    std::ofstream(path() / "data" / file_name, std::ios::binary) << rc4_crypt("kzu", chip.dump());
}

Json ProgramDir::FixtureChip() {
    auto text = read_file_bytes(fs::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT100.json");
    return text ? Json::parse(*text) : Json();
}

void ProgramDir::InstallBoard(const Json& profile, BoardSim::Client client) {
    _board.reset();
    _board = std::make_unique<BoardSim>(path(), profile, client);
}

uint32_t ProgramDir::ReadRegister(uint32_t address) const {
    std::string cmd = fmt::format("'{}' --profile '{}' read 0x{:x}", LUMARO_BOARDSIM,
                                  (path() / "bin" / "linux" / "board.json").string(), address);
    std::string out;
    if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, pipe)) out += buf;
        ::pclose(pipe);
    }
    return static_cast<uint32_t>(std::stoul(out, nullptr, 16));
}

void ProgramDir::WriteConfig(const Json& config) {
    std::ofstream(path() / "config.json", std::ios::binary) << config.dump(4);
}

Json ProgramDir::ReadConfig() const {
    auto text = read_file_bytes(path() / "config.json");
    return text ? Json::parse(*text, nullptr, false) : Json();
}

void pump(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        // Yield runs the toolkit's own events (drawing included), with a
        // temporary event loop when the test has none running.
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
}

void save_screenshot(wxWindow* window, const std::string& name) {
    window->Raise();
    window->Refresh();
    window->Update();
    pump(400);
    // GTK 3 draws through its own buffers, so a screen device context reads
    // back nothing; ImageMagick reads the X server's picture instead.
    wxRect rect = window->GetScreenRect();
    fs::path dir = fs::path(LUMARO_BUILD_DIR).parent_path() / "screenshots";
    fs::create_directories(dir);
    std::string cmd = fmt::format("import -window root -crop {}x{}+{}+{} +repage '{}' 2>/dev/null", rect.width,
                                  rect.height, std::max(0, rect.x), std::max(0, rect.y), (dir / name).string());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void FrameFixture::Open(const Json& config, bool sample_chips) {
    OpenWith([](ProgramDir&) {}, config, sample_chips);
}

void FrameFixture::OpenWith(const std::function<void(ProgramDir&)>& setup, const Json& config, bool sample_chips) {
    _dir = std::make_unique<ProgramDir>(config, sample_chips);
    setup(*_dir);
    _frame = new MainFrame(nullptr, _dir->path());
    _frame->Show();
    pump(100);
}

void FrameFixture::TearDown() {
    if (_frame) {
        // Without writing settings: drop the close handler's work.
        _frame->Unbind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, _frame);
        _frame->Destroy();
        _frame = nullptr;
        pump(20);
    }
    _dir.reset();
}

void FrameFixture::Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(_frame);
    _frame->ProcessWindowEvent(event);
}

bool FrameFixture::Enabled(int id) {
    _frame->DoMenuUpdates();
    if (wxToolBar* tools = _frame->GetToolBar()) {
        tools->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
        if (tools->FindById(id)) return tools->GetToolEnabled(id);
    }
    return _frame->GetMenuBar()->IsEnabled(id);
}

int ChooseChip::OnInvoked(OpenProjectDlgEx* dialog) const {
    int index = dialog->ChipChoice()->FindString(to_wx(_chip));
    EXPECT_NE(index, wxNOT_FOUND) << _chip;
    dialog->ChipChoice()->SetSelection(index);
    EXPECT_TRUE(dialog->AcceptSelection());
    return wxID_OK;
}

void FrameFixture::OpenChip(const std::string& chip) {
    wxTEST_DIALOG(Command(MENU_PRJ_OPEN), ChooseChip(chip));
    ASSERT_EQ(_frame->CurrentChip(), chip);
}

}  // namespace lumaro::test
