// Operating-system services of the user interface: a message box and the
// opening of an address in the system browser. They need the window system
// (SDL on Linux), so they form a library of their own that only the program's
// interface links; the core libraries cannot reach them.
#pragma once

#include <string>

#include "util/result.hpp"

namespace velmora::platform {

enum class MessageBoxAnswer { Yes, No, Failed };
// A modal Yes/No box with the information icon and no owner window.
MessageBoxAnswer ask_yes_no(const std::string& caption, const std::string& text);
// Opens an address in the system browser, without a command interpreter.
Status open_url(const std::string& url);

}  // namespace velmora::platform
