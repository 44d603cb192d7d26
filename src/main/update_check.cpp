// The start-up update check (see update_check.hpp).
#include "main/update_check.hpp"

#include <utility>

#include "gui/app/version.hpp"
#include "platform/http.hpp"

#ifndef VELMORA_UPDATE_BASE_URL
#error "VELMORA_UPDATE_BASE_URL is set by CMake (cache variable of the same name)"
#endif

namespace velmora {
namespace update {

namespace {

constexpr std::string_view kBaseUrl = VELMORA_UPDATE_BASE_URL;
static_assert(kBaseUrl.starts_with("https://") && kBaseUrl.size() > 8 && kBaseUrl.ends_with('/'),
              "VELMORA_UPDATE_BASE_URL must be an https:// directory address ending with '/'");

// ---------------------------------------------------------------- scan

// One part of a version: optional '+', then at least one digit, digits
// only, at most 2^32 - 1. Advances `i` past what it read.
std::optional<uint32_t> read_part(std::string_view s, size_t& i) {
    if (i < s.size() && s[i] == '+') ++i;
    const size_t start = i;
    uint64_t value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value = value * 10 + static_cast<uint64_t>(s[i] - '0');
        if (value > UINT32_MAX) return std::nullopt;
        ++i;
    }
    if (i == start) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Exactly three parts separated by full stops. Stops at the first character
// that cannot belong to a version, so a candidate running over megabytes of
// listing costs only a few characters.
std::optional<Version> parse_version(std::string_view s) {
    uint32_t parts[3];
    size_t i = 0;
    for (size_t n = 0; n < 3; ++n) {
        if (n > 0) {
            if (i >= s.size() || s[i] != '.') return std::nullopt;
            ++i;
        }
        const auto part = read_part(s, i);
        if (!part) return std::nullopt;
        parts[n] = *part;
    }
    if (i != s.size()) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

}  // namespace

Version own_version() {
    return {static_cast<uint32_t>(kVersionMajor), static_cast<uint32_t>(kVersionMinor),
            static_cast<uint32_t>(kVersionPatch)};
}

std::string to_string(Version v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::string_view base_url() { return kBaseUrl; }

Result<std::string> fetch_listing(const std::string& url, std::chrono::milliseconds timeout, size_t cap) {
    platform::HttpOptions options;
    options.timeout = timeout;
    options.max_body_bytes = cap;
    // The address is HTTPS by construction; plain HTTP is allowed for the
    // first request only so that a local server can stand in for it.
    options.allow_plain_http = true;
    // A directory moved elsewhere on the server is followed, but never to a
    // plain-HTTP address where the listing could be altered on the way.
    options.https_redirects_only = true;
    options.user_agent = "Velmora/" + std::string(program_version);
    auto response = platform::http_get(url, options);
    if (!response) return Result<std::string>::fail(response.error());
    if (response->status >= 400) return Result<std::string>::fail(platform::http_status_error(response->status));
    return std::move(response->body);
}

std::optional<Version> scan_listing(std::string_view text, Version current) {
    Version best = current;
    bool found = false;
    size_t pos = 0;
    // The first ".exe" at or after the last position searched from; it stays
    // the answer for every later position up to it, which keeps the scan
    // linear when many names share one ".exe" (or none at all).
    size_t exe = 0;
    bool exe_known = false;
    for (;;) {
        const size_t name = text.find(kInstallerPrefix, pos);
        if (name == std::string_view::npos) break;
        pos = name + kInstallerPrefix.size();
        if (!exe_known || exe < pos) {
            exe = text.find(kInstallerSuffix, pos);
            exe_known = true;
        }
        // No ".exe" from here on means none for any later name either.
        if (exe == std::string_view::npos) break;
        const auto candidate = parse_version(text.substr(pos, exe - pos));
        if (candidate && *candidate > best) {
            best = *candidate;
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return best;
}

std::string installer_url(std::string_view base, Version v) {
    return std::string(base) + std::string(kInstallerPrefix) + to_string(v) + std::string(kInstallerSuffix);
}

std::string offer_text(Version v) {
    return "Une version plus récente (" + to_string(v) +
           ") de l'application est disponible sur le serveur.\n\n"
           "Voulez-vous ouvrir votre navigateur pour la télécharger ?";
}

bool run_update_check(const std::string& base, const OfferUi& ui) {
    const auto listing = fetch_listing(base);
    if (!listing) return false;
    const auto newest = scan_listing(decode_utf8_lossy(listing.value()));
    if (!newest) return false;
    if (ui.ask(std::string(kOfferCaption), offer_text(*newest)) != platform::MessageBoxAnswer::Yes) return false;
    // The offer was taken: the program ends whether or not a browser came up.
    (void)ui.open_url(installer_url(base, *newest));
    return true;
}

}  // namespace update

bool run_update_check() {
    return update::run_update_check(std::string(update::base_url()),
                                    {&platform::ask_yes_no, &platform::open_url});
}

}  // namespace velmora
