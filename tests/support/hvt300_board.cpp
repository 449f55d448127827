/*
 * Builds board profiles for the HVT300 and HV2200 tests and holds the text lines expected from
 * reading and checking the first of them. The expected lines repeat the register values set here,
 * so a change to one needs a change to the other.
 */
#include "support/hvt300_board.h"

#include <filesystem>
#include <fstream>

#include "support/boardsim_fixture.h"

namespace lumaro {

Json hvt300_board_profile(const Json& patch) {
    Json p = BoardSim::default_profile();
    // Each pin takes four bits, lowest first: 0x4302 gives a0 = 2, a1 = 0, a2 = 3, a3 = 4. In
    // 0xff000020, 0x10 puts 1 into bits 4-5.
    p["registers"] = {{"0xfd5f8000", "0x00004302"},
                      {"0xfd5f8008", "0x00000012"},
                      {"0xfd5f800c", "0x00000080"},
                      {"0xff000020", "0x00000010"}};
    p["mask_registers"] = {"0xfd5f8000", "0xfd5f8008", "0xfd5f800c"};
    if (!patch.is_null()) p.merge_patch(patch);
    return p;
}

const std::vector<std::string>& hvt300_read_lines() {
    static const std::vector<std::string> lines{
        "reading GRF_GPIO0A_IOMUX_L at 0xFD5F8000",  "value=0x00004302",
        "reading GRF_GPIO0B_IOMUX_L at 0xFD5F8008",  "value=0x00000012",
        "reading GRF_GPIO0B_IOMUX_L2 at 0xFD5F800C", "value=0x00000080",
    };
    return lines;
}

const std::vector<std::string>& hvt300_check_lines() {
    static const std::vector<std::string> lines{
        "1.UART1: mode iomux is M1", "    UART1_CTS", "    M1:UART1_TX_M1", "2.SPI0: ", "    SPI0_MISO",
        "3.I2C2: mode iomux was not found",
    };
    return lines;
}

Json hv2200_board(const Json& patch) {
    std::ifstream in(std::filesystem::path(LUMARO_BUILD_DIR) / "boards" / "board.json");
    Json p = Json::parse(in);
    // Set before the patch, so a patch can still replace the board list.
    p["boards"] = Json::array({{{"serial", "HV2200SIM01"}, {"state", "device"}}});
    if (!patch.is_null()) p.merge_patch(patch);
    return p;
}

}  // namespace lumaro
