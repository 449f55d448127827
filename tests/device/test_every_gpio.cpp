// Every GPIO of the sample HV2200 read in batches from the simulated board
// behind Debian's adb client: the same readings as one GPIO at a time, a
// progress count that can stop the work, and a board that goes away halfway.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "device/adb_device.h"
#include "device/batched_reads.h"
#include "device/board_word.h"
#include "device/every_gpio.h"
#include "support/boardsim_fixture.h"
#include "support/hvt300_board.h"
#include "support/chip_json.h"

namespace lumaro {
namespace {

namespace fs = std::filesystem;


const ChipValue& hv2200_gpio_op_data() {
    static const ChipDoc chip = [] {
        std::ifstream in(fs::path(LUMARO_BUILD_DIR) / "chips" / "HV2200.json");
        return chip_text(std::string(std::istreambuf_iterator<char>(in), {}));
    }();
    return chip.root().at("gpio_op_data");
}

// Reads only, as the GPIO page's Read gives them, with the device's lines.
RegisterAccess read_access(Device& device) {
    RegisterAccess io{[&device](uint32_t address) { return read_board_word(&device, address); }, {}};
    describe_commands(io, device);
    return io;
}

struct Board {
    explicit Board(const Json& profile) : sim(profile), device(sim.program_dir()) {
        EXPECT_TRUE(device.Connect(sim.serial()));
    }
    BoardSim sim;
    AdbDevice device;
};

// What a healthy board gives one GPIO at a time.
std::vector<GpioReading> one_by_one(Device& device, const std::vector<std::string>& gpios) {
    std::vector<GpioReading> readings;
    for (const std::string& gpio : gpios) {
        GpioReading r{gpio, {}, {}, {}};
        r.lines = read_gpio_port_batched(device, hv2200_gpio_op_data(), gpio, read_access(device), r.cells);
        readings.push_back(std::move(r));
    }
    return readings;
}

TEST(EveryGpio, SameAsOneAtATimeWithACountPerBatch) {
    Board board(hv2200_board());
    const std::vector<std::string> gpios = gpio_members(hv2200_gpio_op_data());
    ASSERT_EQ(gpios.size(), 122u);
    const std::vector<GpioReading> expected = one_by_one(board.device, gpios);
    for (const GpioReading& r : expected) ASSERT_EQ(r.failure(), "") << r.gpio;

    // The sample chip's default takes one batch; a small batch size several.
    for (std::size_t batch : {kEveryGpioBatchWords, std::size_t{16}}) {
        SCOPED_TRACE(batch);
        std::vector<std::pair<std::size_t, std::size_t>> counts;
        const std::vector<GpioReading> readings =
            read_every_gpio(board.device, hv2200_gpio_op_data(), read_access(board.device),
                            [&](std::size_t done, std::size_t total) {
                                counts.emplace_back(done, total);
                                return true;
                            },
                            {}, batch);
        ASSERT_EQ(readings.size(), gpios.size());
        for (std::size_t i = 0; i < gpios.size(); ++i) {
            SCOPED_TRACE(gpios[i]);
            EXPECT_EQ(readings[i].gpio, gpios[i]);
            EXPECT_EQ(readings[i].lines, expected[i].lines);
            EXPECT_EQ(readings[i].cells, expected[i].cells);
        }
        ASSERT_FALSE(counts.empty());
        for (std::size_t i = 0; i < counts.size(); ++i) {
            EXPECT_EQ(counts[i].second, gpios.size());
            if (i > 0) {
                EXPECT_GT(counts[i].first, counts[i - 1].first);
            }
        }
        EXPECT_EQ(counts.back().first, gpios.size());
        if (batch == kEveryGpioBatchWords)
            EXPECT_EQ(counts.size(), 1u);
        else
            EXPECT_GT(counts.size(), 3u);
    }

    // Named GPIOs only, in the order asked.
    const std::vector<GpioReading> two =
        read_every_gpio(board.device, hv2200_gpio_op_data(), read_access(board.device), {}, {gpios[5], gpios[0]});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].lines, expected[5].lines);
    EXPECT_EQ(two[1].lines, expected[0].lines);
}

TEST(EveryGpio, ProgressStopsTheWorkAfterTheFirstBatch) {
    Board board(hv2200_board());
    const std::vector<std::string> gpios = gpio_members(hv2200_gpio_op_data());
    const std::vector<GpioReading> expected =
        read_every_gpio(board.device, hv2200_gpio_op_data(), read_access(board.device));
    int calls = 0;
    std::size_t first = 0;
    const std::vector<GpioReading> readings =
        read_every_gpio(board.device, hv2200_gpio_op_data(), read_access(board.device),
                        [&](std::size_t done, std::size_t) {
                            ++calls;
                            first = done;
                            return false;
                        },
                        {}, 16);
    EXPECT_EQ(calls, 1);
    ASSERT_GT(first, 0u);
    ASSERT_LT(first, gpios.size());
    ASSERT_EQ(readings.size(), first);
    for (std::size_t i = 0; i < first; ++i) EXPECT_EQ(readings[i].lines, expected[i].lines) << gpios[i];
}

// The window's form: each GPIO starts from the cells its row shows, and each
// batch's readings are handed over as they come.
TEST(EveryGpio, BatchesStartFromTheCellsShownAndComeOneByOne) {
    Board board(hv2200_board());
    const std::vector<std::string> gpios = gpio_members(hv2200_gpio_op_data());
    std::vector<GpioReading> start;
    for (const std::string& gpio : gpios) {
        GpioRowCells shown;
        shown.fill("kept");
        start.push_back({gpio, shown, {}, {}});
    }
    std::vector<std::string> handed;
    const std::vector<GpioReading> readings = read_gpio_batches(
        board.device, hv2200_gpio_op_data(), read_access(board.device), start,
        [&](std::span<const GpioReading> batch, std::size_t done, std::size_t) {
            for (const GpioReading& r : batch) handed.push_back(r.gpio);
            EXPECT_EQ(handed.size(), done);
            return true;
        },
        32);
    EXPECT_EQ(handed, gpios);
    ASSERT_EQ(readings.size(), gpios.size());
    // gpio0a1 has no voltage records: its IO Vsel cell keeps its text, as on
    // the GPIO page's Read; what the board decides is read.
    EXPECT_EQ(readings[1].gpio, "gpio0a1");
    EXPECT_EQ(readings[1].cells[GPIO_GRID_COL_VSEL], "kept");
    EXPECT_EQ(readings[1].cells[GPIO_GRID_COL_PULL], "pull_up");
}

// The board's shell ends partway through the first batch (connecting runs
// one command). Every step whose word came before is read as on a healthy
// board, and only the steps whose words were lost are marked and emptied;
// a later GPIO that shares a register read before still has that step.
TEST(EveryGpio, BoardThatDiesHalfwayMarksOnlyTheLostSteps) {
    std::vector<GpioReading> healthy;
    {
        Board board(hv2200_board());
        healthy = one_by_one(board.device, gpio_members(hv2200_gpio_op_data()));
    }
    Board board(hv2200_board({{"faults", {{"die_after_commands", 60}}}}));
    const std::vector<GpioReading> readings =
        read_every_gpio(board.device, hv2200_gpio_op_data(), read_access(board.device));
    ASSERT_EQ(readings.size(), healthy.size());
    std::size_t whole = 0, mixed = 0, failed_steps = 0;
    std::optional<std::size_t> first_failure;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(readings[i].gpio);
        ASSERT_EQ(readings[i].lines.size(), healthy[i].lines.size());
        std::size_t failed = 0;
        for (std::size_t j = 0; j < readings[i].lines.size(); ++j) {
            const std::string& line = readings[i].lines[j];
            if (gpio_line_failed(line))
                ++failed;
            else
                EXPECT_EQ(line, healthy[i].lines[j]);
        }
        for (int c = 0; c < GPIO_GRID_COL_COUNT; ++c)
            if (!readings[i].cells[c].empty()) {
                EXPECT_EQ(readings[i].cells[c], healthy[i].cells[c]) << c;
            }
        if (failed == 0 && !first_failure) ++whole;
        if (failed > 0 && !first_failure) first_failure = i;
        if (failed > 0 && failed < readings[i].lines.size()) ++mixed;
        failed_steps += failed;
    }
    EXPECT_GT(whole, 0u);
    ASSERT_TRUE(first_failure);
    EXPECT_EQ(readings[*first_failure].failure().empty(), false);
    EXPECT_GT(mixed, 0u);
    EXPECT_GT(failed_steps, 0u);
    EXPECT_FALSE(board.device.HasConnected());
}

}  // namespace
}  // namespace lumaro
