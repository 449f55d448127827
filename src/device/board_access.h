#pragma once
// The register access the GPIO commands make (the GPIO page and lumaro-cli
// share it): reads that read a word or fail, writes through the program's
// writer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "device/board_word.h"
#include "device/board_writer.h"
#include "model/gpio_port.h"

namespace lumaro {

// What a command adds for a write the board did not take (a page collects
// its warning).
using NotTakenNote = std::function<void(const WriteIntent& intent, const WriteOutcome& outcome)>;
// Whether such a write fails its step (the GPIO commands) or the step goes on
// with its next register (the IOmux page writes every record of a setting).
enum class NotTaken { fails, goes_on };

// The access of the GPIO commands: reads by read_board_word; writes through
// writer (unchecked and unjournalled when null), journalled as coming from
// page. A write the board did not take is handed to not_taken, then fails
// its step unless told otherwise. The lines show the device's own command
// texts. device may be null: every access then fails with NotConnected.
// A write refused (WriteRefused: a question answered no) puts its text into
// refused when given, and every later write through this access is refused
// with the same text, unasked: one no stops the command's writes.
RegisterAccess board_register_access(Device* device, BoardWriter* writer, std::string page,
                                     NotTakenNote not_taken = {}, NotTaken policy = NotTaken::fails,
                                     std::shared_ptr<std::string> refused = {});

}  // namespace lumaro
