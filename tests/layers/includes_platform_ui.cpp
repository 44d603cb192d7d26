// Must not compile in a core library: the message box needs the window system.
#include "platform/ui.hpp"
