// The start-up update check: one GET of the download directory's listing,
// a scan for installer names newer than this program, and an offer to open
// the browser on the newest one.
//
// Every failure (no network, name resolution, TLS, time-out, error status,
// oversize listing, nothing parseable) is silent and lets start-up go on.
// The core steps take the address and the answers as arguments so that they
// can be run against a local server.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui.hpp"
#include "util/result.hpp"
#include "util/text.hpp"  // decode_utf8_lossy, used on the listing

namespace velmora {

// True when the program must end at once with success (the operator took
// the download offer); false to go on, whatever the check's outcome.
bool run_update_check();

namespace update {

struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    auto operator<=>(const Version&) const = default;
};

// This program's own version, the reference of the check.
Version own_version();

// "major.minor.patch" in decimal, without leading zeros.
std::string to_string(Version v);

// The directory searched: an absolute HTTPS address ending with '/',
// fixed at build time (CMake cache variable VELMORA_UPDATE_BASE_URL).
std::string_view base_url();

inline constexpr std::chrono::milliseconds kFetchTimeout{3000};  // connection, request and response together
inline constexpr size_t kMaxListingBytes = 10 * 1024 * 1024;      // a longer listing ends the check
inline constexpr std::string_view kInstallerPrefix = "setup_velmora_v";
inline constexpr std::string_view kInstallerSuffix = ".exe";

// One GET of `url`; the body's bytes, or why there are none (transport
// error, time-out, HTTP status of 400 and above, body above `cap` bytes).
// Redirects are followed to HTTPS addresses only.
Result<std::string> fetch_listing(const std::string& url, std::chrono::milliseconds timeout = kFetchTimeout,
                                  size_t cap = kMaxListingBytes);

// The highest installer version named in `text` that is above `current`:
// each "setup_velmora_v" up to the next ".exe" must read as exactly three
// full-stop-separated unsigned 32-bit decimals, each with an optional '+'.
std::optional<Version> scan_listing(std::string_view text, Version current = own_version());

// base + "setup_velmora_v" + version + ".exe".
std::string installer_url(std::string_view base, Version v);

inline constexpr std::string_view kOfferCaption = "Mise à jour disponible";
// The message box text offering version `v`.
std::string offer_text(Version v);

// The operator's side of the check: the Yes/No box and the browser.
struct OfferUi {
    std::function<platform::MessageBoxAnswer(const std::string& caption, const std::string& text)> ask;
    std::function<Status(const std::string& url)> open_url;
};

// The whole check against `base`; true when the operator accepted the offer
// (the browser was asked to open the installer, whether or not it could).
bool run_update_check(const std::string& base, const OfferUi& ui);

}  // namespace update
}  // namespace velmora
