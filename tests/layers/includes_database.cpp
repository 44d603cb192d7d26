// Control case: the database's headers compile with its own include root.
#include "database/settings.hpp"
