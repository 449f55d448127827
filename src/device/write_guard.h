#pragma once
// What must be answered before a write that the program has reason to doubt
// goes to the board: the window asks its user, the command line answers from
// --force and --no-journal. A question answered no refuses the write, and
// nothing reaches the board.
#include <functional>
#include <string>

#include "device/adb_exceptions.h"

namespace lumaro {

// Why a write is in doubt.
enum class WriteRisk {
    other_chip,   // the board is not the open chip (or its identity says another)
    supply,       // a voltage select that the domain's supply contradicts
    claimed_pin,  // a pin a kernel driver has claimed would change function
    no_journal,   // the write journal cannot be written
};

struct WriteQuestion {
    WriteRisk risk = WriteRisk::other_chip;
    std::string text;     // says why, naming what is known; English
    std::string text_cn;  // the same in Chinese, for the window
};

// True: go ahead. Never called from another thread than the one writing.
using AskBeforeWrite = std::function<bool(const WriteQuestion&)>;

// A write refused before it was sent: its text is the question's.
class WriteRefused : public AdbFailure {
public:
    explicit WriteRefused(std::string text) : AdbFailure(std::move(text)) {}
};

}  // namespace lumaro
