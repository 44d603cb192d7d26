// The info window: a short station handbook kept in info.txt in the data
// directory, which the operator edits with any text editor and reloads from
// the window. The program writes that file only to create it, never over an
// existing one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "gui/app/app_state.hpp"
#include "util/result.hpp"

namespace velmora {

inline constexpr const char* kInfoFileName = "info.txt";

// The handbook of a first start, written to info.txt when it does not exist.
inline constexpr std::string_view kDefaultInfoText =
    "============================================================\n"
    "              VELMORA - MINI WIKI (MULTI-POSTES)\n"
    "============================================================\n"
    "Fichier info.txt éditable.\n"
    "\n"
    "1. CONFIGURATION INITIALE : Ouvrez \"📂 Menu Principal -> ⚙ Paramètres de Communication\". Choisissez votre "
    "modèle d'Icom (IC-7300, IC-705, IC-9700, IC-7100, IC-7610), son port COM et connectez.\n"
    "2. CONTRÔLE VFO : Molette ou Saisie en MHz, flèches clavier pour fréquence/pas (STEP). Gère la HF, VHF et UHF "
    "jusqu'à 1.3 GHz selon le poste.\n"
    "3. PTT : Barre d'espace active l'émission si la souris est sur l'app. TX LOCK active le Toggle PTT.\n"
    "4. BASES DE DONNÉES : SQL local + EiBi Space, synchro stations probables automatique à l'heure UTC.\n"
    "5. BACKUPS : Sauvegardes de vos configurations et de vos mémoires complètes au format CSV.\n";

// The whole file as UTF-8 text, unchanged; an error when it cannot be read
// or is not well-formed UTF-8 (another encoding).
Result<std::string> read_info_file(const std::filesystem::path& path);

// Start-up: the text of `path`; when the file does not exist, the default
// text, and the file is created with it (a failed creation is ignored). A
// file that exists but cannot be read as UTF-8 gives the default text and is
// left as it is.
std::string load_or_create_info(const std::filesystem::path& path);

// The reload button: the file's text replaces app.data.info_text when it
// reads as UTF-8; otherwise nothing changes. True when it was replaced.
bool reload_info(AppState& app);

// The window content.
void info_window(AppState& app);

}  // namespace velmora
