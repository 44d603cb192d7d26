// Allowed: the host is below the application.
#pragma once
#include "gui/host/host.hpp"
