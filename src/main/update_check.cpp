// The start-up update check (see update_check.hpp).
#include "main/update_check.hpp"

#include <curl/curl.h>

#include <memory>
#include <utility>

#include "gui/app/version.hpp"
#include "util/utf8.hpp"

#ifndef VELMORA_UPDATE_BASE_URL
#error "VELMORA_UPDATE_BASE_URL is set by CMake (cache variable of the same name)"
#endif

namespace velmora {
namespace update {

namespace {

constexpr std::string_view kBaseUrl = VELMORA_UPDATE_BASE_URL;
static_assert(kBaseUrl.starts_with("https://") && kBaseUrl.size() > 8 && kBaseUrl.ends_with('/'),
              "VELMORA_UPDATE_BASE_URL must be an https:// directory address ending with '/'");

// ---------------------------------------------------------------- HTTP

// libcurl's process-wide set-up, held for the length of one transfer
// (reference-counted and thread-safe in the libcurl versions we build with).
class CurlGlobal {
public:
    CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
    ~CurlGlobal() {
        if (ok_) curl_global_cleanup();
    }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

struct Body {
    std::string bytes;
    size_t cap = 0;
    bool over_cap = false;
};

// Stops the transfer as soon as the body would pass the cap: returning less
// than was offered makes libcurl end with CURLE_WRITE_ERROR, so a server
// that streams without end costs at most `cap` bytes of memory.
size_t on_body_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t len = size * count;
    if (len > body->cap - body->bytes.size()) {
        body->over_cap = true;
        return 0;
    }
    body->bytes.append(data, len);
    return len;
}

std::string curl_error_text(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail && *detail) text += std::string(": ") + detail;
    return text;
}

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

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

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
    const CurlGlobal global;
    if (!global.ok()) return Result<std::string>::fail("libcurl initialisation failed");
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return Result<std::string>::fail("libcurl initialisation failed");

    Body body;
    body.cap = cap;
    char detail[CURL_ERROR_SIZE] = {};
    const std::string agent = "Velmora/" + std::string(program_version);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // One overall limit for resolution, connection, request and response.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // No SIGALRM-based resolver time-outs: the process installs no handler
    // and other threads may exist by the time a caller reuses this.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // A length announced above the cap is refused before the body starts.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A directory moved elsewhere on the server is followed, but never to a
    // plain-HTTP address where the listing could be altered on the way.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());

    const CURLcode code = curl_easy_perform(h);
    if (body.over_cap || code == CURLE_FILESIZE_EXCEEDED) {
        return Result<std::string>::fail("listing larger than " + std::to_string(cap) + " bytes");
    }
    if (code != CURLE_OK) return Result<std::string>::fail(curl_error_text(code, detail));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return Result<std::string>::fail("HTTP status " + std::to_string(status));
    return std::move(body.bytes);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.length));
        } else {
            append_replacement(out);  // one replacement for the longest valid prefix
        }
        i += step.length;
    }
    return out;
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
