// The settings table of memories.db: the whole table read into a map, and an
// ordered list of pairs written in one transaction. The meaning of each key,
// its text form and its default belong to the settings store of the GUI.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database/database.hpp"
#include "util/result.hpp"

namespace velmora {

using SettingsMap = std::map<std::string, std::string, std::less<>>;
using SettingsPairs = std::vector<std::pair<std::string, std::string>>;

// The keys that the settings CSV import reads back to apply at once. The
// settings store owns them with every other key; they live here so that this
// layer names them too.
inline constexpr const char* kPortNameKey = "port_name";
inline constexpr const char* kBaudRateKey = "baud_rate";
inline constexpr const char* kFrequencyKey = "frequency";
inline constexpr const char* kTxLockKey = "tx_lock";

// Every row whose key and value are both texts. Never fails: an unopenable
// file or an unreadable table gives an empty map, so every key takes its
// default.
SettingsMap load_settings(const std::filesystem::path& path);

// The same map for callers that must tell an empty table from a store that
// cannot be read: the open, prepare or step error instead.
Result<SettingsMap> read_settings(const std::filesystem::path& path);

// Upserts the pairs in list order inside one deferred transaction: either all
// of them are stored or none is. Returns the first failure's database message.
// Settings only: the commit is not synced to the disk (it survives a crash of
// the program, not necessarily a power cut; see settings.cpp). Data the
// operator typed or imported goes through a fully synced commit instead.
Status save_settings(const SettingsPairs& pairs, const std::filesystem::path& path);

}  // namespace velmora
