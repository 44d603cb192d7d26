// Control case: the link's header compiles with the comm library's include root.
#include "comm/link.hpp"
