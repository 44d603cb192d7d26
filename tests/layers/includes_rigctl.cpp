// Control case: the network radio server's header compiles with its own include root.
#include "rigctl/rig_server.hpp"
