// Wrong: two windows of the same rank.
#pragma once
#include "gui/keyer/keyer.hpp"
