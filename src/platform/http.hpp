// One HTTP GET, for the start-up update check (HTTPS) and the broadcast
// schedule download (plain HTTP). Implemented with libcurl in http_linux.cpp.
//
// The answer of any status is returned: what counts as an error status is
// the caller's business (the schedule download tells 404 apart). A failure
// is an exchange that did not complete: no connection, name resolution,
// TLS, time-out, a refused address scheme or redirect, a body over the cap,
// a cancellation.
//
// Error texts are the program's own French words for what went wrong, with
// the client's detail after them in parentheses: the operator reads the
// first part, a bug report carries the second.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "util/result.hpp"

namespace velmora::platform {

struct HttpOptions {
    // Resolution, connection, request and the whole response together;
    // zero means no limit.
    std::chrono::milliseconds timeout{0};
    // Connection set-up alone; zero leaves libcurl's default (300 s).
    std::chrono::milliseconds connect_timeout{0};
    // The body may have at most this many bytes; a longer one (announced or
    // streamed) fails the request as soon as it is known, so that memory
    // stays bounded whatever the server sends.
    size_t max_body_bytes = 64 * 1024 * 1024;
    // Whether the first address may be plain http://; https:// always may.
    bool allow_plain_http = false;
    // Redirects are followed (at most 5); when set, only to https://
    // addresses, so that an answer cannot be moved to where it could be
    // altered on the way.
    bool https_redirects_only = true;
    // Sent as User-Agent when not empty.
    std::string user_agent;
    // A stop request ends the exchange within about a second, whatever stage
    // it is in (name resolution, connection, body), as a failure.
    std::stop_token cancel;
};

struct HttpResponse {
    long status = 0;  // of the last answer, after redirects
    std::string body;
};

// Where a failed exchange stopped: before an answer's status line arrived,
// or while its body was being read.
enum class HttpStage { Request, Body };

// One GET of `url`. On failure the client's error text; `failed_at`, when
// given, says at which stage.
Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options, HttpStage* failed_at = nullptr);

// Our wording for an answer with an error status (400 and above), for
// callers that report such an answer as a failure: "fichier absent du
// serveur (HTTP 404)".
std::string http_status_error(long status);

}  // namespace velmora::platform
