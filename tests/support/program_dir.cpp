/*
 * Stages a program directory in a temporary folder, then changes and reads it through files:
 * enciphered chips in data/, settings in config.json, board tools in bin/linux. The constructor
 * makes the folders before it adds the fixture chip. It installs no board, so InstallBoard comes
 * before ReadRegister.
 */
#include "support/program_dir.h"

#include <cstdio>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/chip_file.h"

namespace lumaro::test {

namespace fs = std::filesystem;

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
    // Copying onto the existing data folder merges the contents into it. The fixture chip follows,
    // so it replaces a sample of the same file name.
    if (sample_chips && fs::exists(app / "data")) fs::copy(app / "data", path() / "data", opts);
    AddChip(fs::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT100.json");
    WriteConfig(config);
}

void ProgramDir::AddChip(const fs::path& json_file, const std::string& file_name) {
    auto text = read_file_bytes(json_file);
    // A fatal assertion only returns from this function: the test is marked failed, no chip is
    // written, and the caller carries on.
    ASSERT_TRUE(text) << json_file;
    // Without a given name, HVT100.json is stored as HVT100.jst.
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
    // The old board goes first; assignment alone would build the new one while the old still stood
    // in the same folder.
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
    // Base 16 accepts a 0x prefix and stops at the newline: "0x12345678\n" gives 0x12345678.
    // Output that does not start with a hex number makes stoul throw.
    return static_cast<uint32_t>(std::stoul(out, nullptr, 16));
}

void ProgramDir::WriteConfig(const Json& config) {
    std::ofstream(path() / "config.json", std::ios::binary) << config.dump(4);
}

Json ProgramDir::ReadConfig() const {
    auto text = read_file_bytes(path() / "config.json");
    // Parsing without exceptions turns broken JSON into a discarded value, while an unreadable
    // file gives null.
    return text ? Json::parse(*text, nullptr, false) : Json();
}

ToolRun cli(const ProgramDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--program-dir", dir.path().string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool(fs::path(LUMARO_APP_DIR) / "lumaro-cli", all, {}, std::chrono::seconds(60));
}

}  // namespace lumaro::test
