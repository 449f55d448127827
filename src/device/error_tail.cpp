/*
 * Drains a child's error output on one background thread until it ends or the destructor asks it
 * to stop. run() polls and reads; take() adds each piece to both the bounded tail and the
 * unfinished log line. Both change that state under the mutex that text() and wait_ended() also
 * take.
 */
#include "device/error_tail.h"

#include "device/process.h"
#include "device/text.h"
#include "model/log.h"

namespace lumaro {

namespace {

using namespace std::chrono_literals;

constexpr size_t kKept = 16 * 1024;
// How soon the thread notices that it should stop.
constexpr auto kPollGap = 50ms;

}  // namespace

ErrorTail::ErrorTail(ChildProcess& child, std::string name) : _child(child), _name(std::move(name)) {
    _child.set_output_nonblocking();
    _thread = std::thread([this] { run(); });
}

ErrorTail::~ErrorTail() {
    _stop = true;
    _thread.join();
}

void ErrorTail::run() {
    while (!_stop) {
        if (!_child.wait_error(kPollGap)) continue;
        std::string piece = _child.read_error(4096);
        if (piece.empty()) {
            // Readable but nothing to read: the writers have all gone.
            std::lock_guard lock(_mutex);
            // A last line without a newline is logged here, since take() logs only ended ones.
            if (!_line.empty()) LOG_DEBUG("{}: {}", _name, drop_invalid_utf8(_line));
            _line.clear();
            _ended = true;
            _changed.notify_all();
            return;
        }
        take(piece);
    }
}

void ErrorTail::take(std::string_view piece) {
    std::lock_guard lock(_mutex);
    _text.append(piece);
    // The oldest bytes go first: 16384 kept plus a 4096-byte piece drops the first 4096.
    if (_text.size() > kKept) _text.erase(0, _text.size() - kKept);
    _line.append(piece);
    for (size_t end; (end = _line.find('\n')) != std::string::npos; _line.erase(0, end + 1))
        LOG_DEBUG("{}: {}", _name, drop_invalid_utf8(trim_right(std::string_view(_line).substr(0, end))));
    _changed.notify_all();
}

bool ErrorTail::wait_ended(std::chrono::milliseconds limit) {
    std::unique_lock lock(_mutex);
    // The predicate is needed because take() also notifies, and the end may precede the wait.
    return _changed.wait_for(lock, limit, [this] { return _ended; });
}

std::string ErrorTail::text() const {
    std::lock_guard lock(_mutex);
    return _text;
}

}  // namespace lumaro
