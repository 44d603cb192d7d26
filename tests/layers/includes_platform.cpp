// Control case: the platform's header compiles with its own include root.
#include "platform/platform.hpp"
