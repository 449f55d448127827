#pragma once
// The board's raw memory access command, `io`.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "profile.h"

namespace boardsim {

enum class IoStyle {
    Board,     // the board's own tool: "ff000010:  a5 00 00 00", memory order
    Debugger,  // the debugger server's: "0xff000010: 000000a5", one word, most significant first
};

struct CommandOutput {
    std::string out;
    std::string err;
    int status = 0;
};

// The board's pace (faults.late_reply_ms): it answers each exchange that
// much late, not each read, so the wait is taken once per piece of input,
// by the first read that answers in it.
class ExchangeDelay {
public:
    explicit ExchangeDelay(int ms) : _ms(ms) {}
    // A new piece of input arrived.
    void input_arrived() { _pending = _ms > 0; }
    // A read is about to answer.
    void before_answer() {
        if (!_pending) return;
        _pending = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(_ms));
    }

private:
    int _ms;
    bool _pending = false;
};

// args without the command name. Reads wait for the exchange's delay and
// honour the missing-address fault; on the board, a shell without root cannot
// open memory; the debugger server's writes honour the write-error fault.
CommandOutput run_io(Board& board, const Profile& profile, const std::vector<std::string>& args, IoStyle style,
                     bool as_root, ExchangeDelay& delay);

}  // namespace boardsim
