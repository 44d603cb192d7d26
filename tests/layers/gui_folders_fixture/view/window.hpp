// Allowed: the top sees every folder below it.
#pragma once
#include "gui/app/record.hpp"
#include "gui/keyer/keyer.hpp"
#include "gui/scope/sibling.hpp"
