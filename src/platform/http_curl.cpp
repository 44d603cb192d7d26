// HTTP GET with libcurl (see http.hpp).
#include <curl/curl.h>

#include <memory>
#include <stop_token>
#include <string_view>
#include <utility>

#include "platform/http.hpp"

namespace velmora::platform {

namespace {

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

struct Transfer {
    std::string bytes;
    size_t cap = 0;
    bool over_cap = false;
    long header_status = 0;       // of the answer whose headers are being read
    bool answer_started = false;  // a final answer's headers are complete
};

// Stops the transfer as soon as the body would pass the cap: returning less
// than was offered makes libcurl end with CURLE_WRITE_ERROR, so a server
// that streams without end costs at most `cap` bytes of memory.
size_t on_body_data(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    t->answer_started = true;
    if (len > t->cap - t->bytes.size()) {
        t->over_cap = true;
        return 0;
    }
    t->bytes.append(data, len);
    return len;
}

// Follows the header blocks to learn when the answer that will be kept has
// begun: interim (1xx) and redirect (3xx) blocks do not count.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    const std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 404 Not Found": three digits after the first space.
        const size_t space = line.find(' ');
        long status = 0;
        for (size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
            if (line[i] < '0' || line[i] > '9') break;
            status = status * 10 + (line[i] - '0');
        }
        t->header_status = status;
    } else if (line == "\r\n" || line == "\n") {
        if (t->header_status >= 200 && (t->header_status < 300 || t->header_status >= 400)) t->answer_started = true;
    }
    return len;
}

// What went wrong, in the program's words, for the failures an operator
// meets; the rest share one general text. The client's detail follows.
const char* failure_words(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "nom de serveur introuvable";
        case CURLE_COULDNT_CONNECT: return "connexion au serveur impossible";
        case CURLE_OPERATION_TIMEDOUT: return "délai dépassé";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM: return "échec de la connexion sécurisée";
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return "adresse refusée";
        case CURLE_TOO_MANY_REDIRECTS: return "trop de redirections";
        case CURLE_GOT_NOTHING: return "aucune réponse du serveur";
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: return "échange interrompu";
        case CURLE_WEIRD_SERVER_REPLY: return "réponse illisible du serveur";
        case CURLE_ABORTED_BY_CALLBACK: return "annulé";
        default: return "échec de l'échange";
    }
}

std::string curl_error_text(CURLcode code, const char* detail) {
    std::string text = failure_words(code);
    text += " (";
    text += detail && *detail ? detail : curl_easy_strerror(code);
    text += ')';
    return text;
}

// Called by libcurl often while bytes flow and about once a second while
// they do not (resolution, connection, a silent server): a non-zero answer
// ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

}  // namespace

std::string http_status_error(long status) {
    const char* words = "le serveur a refusé la demande";
    if (status == 404 || status == 410) words = "fichier absent du serveur";
    else if (status == 401 || status == 403) words = "accès refusé par le serveur";
    else if (status >= 500) words = "serveur en panne ou surchargé";
    return std::string(words) + " (HTTP " + std::to_string(status) + ")";
}

Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options, HttpStage* failed_at) {
    const auto fail = [failed_at](HttpStage stage, std::string text) {
        if (failed_at) *failed_at = stage;
        return Result<HttpResponse>::fail(std::move(text));
    };
    if (options.cancel.stop_requested()) return fail(HttpStage::Request, curl_error_text(CURLE_ABORTED_BY_CALLBACK, nullptr));
    const CurlGlobal global;
    if (!global.ok()) return fail(HttpStage::Request, curl_error_text(CURLE_FAILED_INIT, nullptr));
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail(HttpStage::Request, curl_error_text(CURLE_FAILED_INIT, nullptr));

    Transfer transfer;
    transfer.cap = options.max_body_bytes;
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    if (options.timeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    if (options.connect_timeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // No SIGALRM-based resolver time-outs: the process installs no handler
    // and other threads run beside the transfer.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A length announced above the cap is refused before the body starts.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.allow_plain_http ? "http,https" : "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.https_redirects_only ? "https" : "http,https");
    // A proxy set in the environment must not sit between us and this machine.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (options.cancel.stop_possible()) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<void*>(static_cast<const void*>(&options.cancel)));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(h);
    if (transfer.over_cap || code == CURLE_FILESIZE_EXCEEDED) {
        return fail(HttpStage::Body,
                    "réponse trop grande (plus de " + std::to_string(options.max_body_bytes) + " octets)");
    }
    if (code != CURLE_OK) {
        return fail(transfer.answer_started ? HttpStage::Body : HttpStage::Request, curl_error_text(code, detail));
    }
    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.bytes);
    return response;
}

}  // namespace velmora::platform
