// Must not compile in the database library: comm is a sibling layer.
#include "comm/link.hpp"
