// Must not compile in a core library: the application record is GUI code.
#include "gui/app/app_state.hpp"
