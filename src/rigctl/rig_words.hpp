// How a line of the protocol is cut into words and commands: shared by the
// command dispatch (rig_protocol.cpp) and the line reading (rig_lines.cpp),
// so that both read a line alike. Internal to the rigctl library.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::rigctl_detail {

// A command's first character that asks for the extended answer ("+f",
// ";f"...); "+" puts each value on its own line, the others separate with
// themselves.
constexpr bool is_extended_prefix(char c) { return c == '+' || c == ';' || c == '|' || c == ','; }

// The words of a line, blanks (space, tab, "\r") between them.
std::vector<std::string_view> split_words(std::string_view line);

// The number of arguments the command named `token` takes ("f", "\get_freq");
// none when no command has that name.
std::optional<size_t> command_arguments(std::string_view token);

}  // namespace velmora::rigctl_detail
