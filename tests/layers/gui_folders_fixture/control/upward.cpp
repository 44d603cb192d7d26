// Wrong: an operation that reaches up into a window.
#include "gui/app/record.hpp"
#include "gui/view/window.hpp"
