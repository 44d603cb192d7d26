// Allowed: a window over its operations.
#pragma once
#include "gui/app/record.hpp"
