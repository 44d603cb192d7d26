// Reading a connection's bytes as rigctld reads them: the line buffer, and
// the cutting of one line into the commands it holds (several may share a
// line; short ones without arguments need no line end).
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "rigctl/rig_protocol.hpp"
#include "rigctl/rig_words.hpp"

namespace velmora {

namespace rigctl_detail {

namespace {
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

}  // namespace rigctl_detail

using rigctl_detail::command_arguments;
using rigctl_detail::is_extended_prefix;
using rigctl_detail::split_words;

namespace {

struct Split {
    std::vector<std::string> commands;
    bool all_short_without_arguments = true;
};

// rigctld reads a line as a stream of commands: a short command is its one
// character, whatever follows it, then as many words as it takes arguments
// ("fm", "f m", "F 7074000 m"); a long one (\name) runs to the next blank.
Split split_line(std::string_view line) {
    Split out;
    const std::vector<std::string_view> words = split_words(line);
    std::deque<std::string_view> pending(words.begin(), words.end());
    while (!pending.empty()) {
        std::string_view token = pending.front();
        pending.pop_front();
        std::string text;
        if (is_extended_prefix(token[0])) {
            text += token[0];
            token.remove_prefix(1);
            if (token.empty()) {
                // The prefix alone, its command in the next word.
                if (pending.empty()) {
                    out.commands.push_back(text);
                    out.all_short_without_arguments = false;
                    break;
                }
                token = pending.front();
                pending.pop_front();
            }
        }
        const bool long_form = token[0] == '\\';
        const std::optional<size_t> arguments = command_arguments(long_form ? token : token.substr(0, 1));
        if (!arguments) {
            // Unknown: answered once, and the rest of the line is not read
            // as commands (a line of noise gets one answer, not one a byte).
            text += token;
            out.commands.push_back(std::move(text));
            out.all_short_without_arguments = false;
            break;
        }
        size_t args = *arguments;
        if (long_form) {
            text += token;
            out.all_short_without_arguments = false;
        } else {
            text += token[0];
            token.remove_prefix(1);
            if (args > 0) out.all_short_without_arguments = false;
            if (!token.empty()) {
                // What follows the character: its first argument, or the
                // next command.
                if (args > 0) {
                    (text += ' ') += token;
                    --args;
                } else {
                    pending.push_front(token);
                }
            }
        }
        // "?" alone lists the names a set takes.
        if (args > 0 && !pending.empty() && pending.front() == "?") args = 1;
        for (; args > 0 && !pending.empty(); --args) {
            (text += ' ') += pending.front();
            pending.pop_front();
        }
        out.commands.push_back(std::move(text));
    }
    return out;
}

}  // namespace

std::vector<std::string> split_commands(std::string_view line) { return split_line(line).commands; }

std::vector<std::string> ready_commands(std::string_view partial) {
    if (partial.empty() || partial.find_first_not_of(" \t\r") == std::string_view::npos) return {};
    if (is_extended_prefix(partial.back())) return {};
    Split split = split_line(partial);
    if (!split.all_short_without_arguments) return {};
    return std::move(split.commands);
}

// ---------------------------------------------------------------- lines

void RigLineBuffer::append(std::string_view bytes) {
    // Drop what was already taken before growing, so that the buffer holds
    // at most one partial line and what arrived with it.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    while (discarding_ && !bytes.empty()) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) return;
        bytes.remove_prefix(end + 1);
        discarding_ = false;
    }
    buffer_.append(bytes);
}

std::optional<std::string> RigLineBuffer::take_ready() {
    if (discarding_) return std::nullopt;
    const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
    if (held.find('\n') != std::string_view::npos || ready_commands(held).empty()) return std::nullopt;
    std::string text(held);
    buffer_.clear();
    start_ = 0;
    return text;
}

std::optional<RigLineBuffer::Line> RigLineBuffer::next() {
    const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
    const size_t end = held.find('\n');
    if (end == std::string_view::npos) {
        // Room for a full line and its "\r": still waiting for the end.
        if (held.size() <= kMaxLine + 1) return std::nullopt;
        // Too long: said once; the rest of it, up to its end, goes.
        buffer_.clear();
        start_ = 0;
        discarding_ = true;
        return Line{{}, true};
    }
    std::string_view text = held.substr(0, end);
    start_ += end + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() > kMaxLine) return Line{{}, true};
    return Line{std::string(text), false};
}

}  // namespace velmora
