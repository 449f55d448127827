#pragma once
// What the board commands find out, before it is printed as text or JSON.
#include <optional>
#include <string>
#include <vector>

#include "model/board_snapshot.h"
#include "model/gpio_port.h"
#include "model/mode_check.h"
#include "model/register_values.h"

namespace lumaro::cli {

struct IomuxReading {
    RegisterValues registers;
    std::vector<PinFunction> pins;
};

// One GPIO as the GPIO page's grid row shows it after a read or a write,
// with the steps that failed.
struct GpioResult {
    std::string gpio;
    GpioRowCells cells;
    std::vector<std::string> errors;
    // Why each setting's write failed, by its --set key.
    std::vector<std::pair<std::string, std::string>> causes;
};

// One row of gpio --all: the GPIO as a single read gives it, the ball that
// carries it and the function its IOMUX field selects now (empty: none known).
struct GpioRow {
    GpioResult reading;
    std::string ball;
    std::string function;
};

struct CheckResult {
    std::vector<ReportLine> report;
    std::vector<std::string> errors;
};

}  // namespace lumaro::cli
