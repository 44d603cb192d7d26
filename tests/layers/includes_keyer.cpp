// Control case: the keyer's headers compile with its own include root.
#include "keyer/keyer_sound.hpp"
