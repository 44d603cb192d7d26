// The app-creation step: the application record built once, after the root
// window exists and before the first frame.
#pragma once

#include <filesystem>
#include <memory>

#include "gui/app/app_state.hpp"

namespace velmora {

// Builds AppState in the start-up order (serial ports, database and memory
// list, settings, info.txt, start-up size correction, run-time defaults)
// over the data files of `data_dir`, then reads the stored active_language
// again and moves `translator` in.
std::unique_ptr<AppState> build_app_state(Translator translator, const std::filesystem::path& data_dir);

}  // namespace velmora
