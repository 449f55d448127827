#pragma once
// A throw-away program directory as the build stages one: icons, template,
// the sample chips and fixture chips enciphered with the key "kzu", a
// settings file, and the simulated board on request. The window tests start
// a MainFrame on it; the command line tests point lumaro-cli at it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/json.h"
#include "support/boardsim_fixture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// A program directory: the staged icons, template and board tools, the
// chips named (from the staged sample chips or the test fixtures), and a
// settings file with the given members.
class ProgramDir {
public:
    explicit ProgramDir(const Json& config = Json::object(), bool sample_chips = true);
    const std::filesystem::path& path() const { return _dir.path(); }
    // Packs a chip description JSON file (as stored in the fixtures) into data/.
    void AddChip(const std::filesystem::path& json_file, const std::string& file_name = {});
    // Packs a chip description into data/<file_name>.
    void AddChipJson(const Json& chip, const std::string& file_name);
    // The fixture chip HVT100 as JSON, to derive variants from.
    static Json FixtureChip();
    void WriteConfig(const Json& config);
    // Installs the simulated board with this profile: its boards behind the
    // real adb client as bin/linux/adb, the simulator as bin/linux/openocd
    // (see tests/support/boardsim_fixture.h for the keys).
    void InstallBoard(const Json& profile, BoardSim::Client client = BoardSim::Client::Real);
    // The board installed last (null before InstallBoard).
    BoardSim* Board() const { return _board.get(); }
    // A register of the simulated board, as the simulator holds it.
    uint32_t ReadRegister(uint32_t address) const;
    Json ReadConfig() const;

private:
    TempDir _dir;
    std::unique_ptr<BoardSim> _board;  // goes before the folder it lives in
};

// The settings every test starts from: English, version v9.9, no log file.
Json default_config(const std::string& language = "eng");

// lumaro-cli run as a script runs it, on the directory, bounded by a minute.
ToolRun cli(const ProgramDir& dir, const std::vector<std::string>& args);

}  // namespace lumaro::test
