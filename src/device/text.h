#pragma once
// Text helpers for what boards and servers send back: bytes that are not
// always valid UTF-8, lines ending in "\n", "\r\n" or a bare "\r".
#include <string>
#include <string_view>
#include <vector>

#include "model/ascii.h"

namespace lumaro {

// The bytes as UTF-8 with every byte that is not part of a valid sequence dropped.
std::string drop_invalid_utf8(std::string_view bytes);

// Lines split at "\n", "\r\n" and "\r"; no empty line is added after a final line break.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace lumaro
