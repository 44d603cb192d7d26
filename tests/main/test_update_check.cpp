// Update check: the listing scan, the lossy UTF-8 decoding, the HTTP fetch
// against a small server on 127.0.0.1, and the whole check with a scripted
// operator.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/update_check.hpp"
#include "support/local_http_server.hpp"

namespace velmora::update {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

// ---------------------------------------------------------------- scan

struct ScanCase {
    // One scan case: the listing text and the version expected from it, or none.
    const char* name;
    std::string listing;
    std::optional<Version> expected;
};

// scan_listing returns the highest version strictly above 16.1.3, or none. A candidate runs from
// the prefix to the next ".exe" and must be exactly three dot-separated parts that fit in 32 bits
// unsigned. Each part is digits, with leading zeros allowed and at most one leading plus. Parts
// compare as numbers: 16.1.10 against 16.2.0 is decided by 1 < 2, so 16.2.0 wins.
TEST(UpdateScan, ListingTable) {
    const std::optional<Version> none;
    const ScanCase cases[] = {
        {"empty listing", "", none},
        {"own version only", "<a href=\"setup_velmora_v16.1.3.exe\">setup_velmora_v16.1.3.exe</a>", none},
        {"16.1.10 and 16.2.0", "setup_velmora_v16.1.10.exe setup_velmora_v16.2.0.exe", Version{16, 2, 0}},
        {"highest first", "setup_velmora_v16.2.0.exe setup_velmora_v16.1.10.exe", Version{16, 2, 0}},
        {"numbers compare as numbers", "setup_velmora_v16.9.0.exe setup_velmora_v16.10.0.exe", Version{16, 10, 0}},
        {"patch above own", "setup_velmora_v16.1.4.exe", Version{16, 1, 4}},
        {"major above own", "setup_velmora_v17.0.0.exe", Version{17, 0, 0}},
        {"lower versions only", "setup_velmora_v16.1.2.exe setup_velmora_v16.0.99.exe setup_velmora_v15.9.9.exe",
         none},
        {"two parts", "setup_velmora_v17.0.exe", none},
        {"four parts", "setup_velmora_v17.0.0.1.exe", none},
        {"suffix after the patch", "setup_velmora_v16.2.0-beta.exe", none},
        {"overflow", "setup_velmora_v99999999999.0.0.exe", none},
        {"just above 32 bits", "setup_velmora_v4294967296.0.0.exe", none},
        {"largest 32-bit number", "setup_velmora_v4294967295.0.0.exe", Version{4294967295u, 0, 0}},
        {"plus signs", "setup_velmora_v+16.+2.+0.exe", Version{16, 2, 0}},
        {"two plus signs", "setup_velmora_v++16.2.0.exe", none},
        {"plus without digits", "setup_velmora_v16.+.0.exe", none},
        {"minus sign", "setup_velmora_v-16.2.0.exe setup_velmora_v16.-2.0.exe", none},
        {"space inside", "setup_velmora_v 16.2.0.exe setup_velmora_v16.2.0 .exe", none},
        {"empty part", "setup_velmora_v16..0.exe setup_velmora_v.16.2.exe setup_velmora_v16.2..exe", none},
        {"leading zeros", "setup_velmora_v016.002.000.exe", Version{16, 2, 0}},
        {"no .exe at all", "setup_velmora_v16.2.0.zip setup_velmora_v16.3.0", none},
        {"case-sensitive name", "SETUP_VELMORA_V16.2.0.exe Setup_velmora_v16.2.0.exe", none},
        {"case-sensitive suffix", "setup_velmora_v16.2.0.EXE", none},
        // The candidate runs to the next ".exe", wherever that is.
        {"name without .exe before another", "setup_velmora_v17.0.0 is out: setup_velmora_v16.2.0.exe",
         Version{16, 2, 0}},
        {"prefix repeated", "setup_velmora_vsetup_velmora_v16.2.0.exe", Version{16, 2, 0}},
        {"in a real listing",
         "<html><body><h1>Index of /download/</h1><pre>"
         "<a href=\"setup_velmora_v16.1.3.exe\">setup_velmora_v16.1.3.exe</a>  2024-01-02 10:00  31M\n"
         "<a href=\"setup_velmora_v16.2.0.exe\">setup_velmora_v16.2.0.exe</a>  2024-03-04 10:00  31M\n"
         "<a href=\"setup_velmora_v16.2.0.exe.sha256\">setup_velmora_v16.2.0.exe.sha256</a>\n"
         "<a href=\"notes.txt\">notes.txt</a></pre></body></html>",
         Version{16, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE adds the case's name to any failure inside this iteration.
        EXPECT_EQ(scan_listing(c.listing, Version{16, 1, 3}), c.expected);
    }
}

TEST(UpdateScan, ReferenceIsTheProgramsOwnVersion) {
    // Without a second argument, scan_listing compares against own_version(), 16.1.3. The same
    // version gives none and a patch above is found, while a reference of 20.0.0 hides 16.2.0.
    EXPECT_EQ(own_version(), (Version{16, 1, 3}));
    EXPECT_EQ(to_string(own_version()), "16.1.3");
    EXPECT_FALSE(scan_listing("setup_velmora_v16.1.3.exe").has_value());
    EXPECT_EQ(scan_listing("setup_velmora_v16.1.4.exe"), (Version{16, 1, 4}));
    EXPECT_FALSE(scan_listing("setup_velmora_v16.2.0.exe", Version{20, 0, 0}).has_value());
}

TEST(UpdateScan, LargeHostileListingsFinish) {
    // Megabytes of names sharing one ".exe", or none at all: each name must
    // not rescan the rest of the listing.
    std::string many;
    while (many.size() < 3'000'000) many += "setup_velmora_v";
    // The loop stops at 3,000,000 bytes, which is 200,000 copies of the 15-byte prefix with no
    // ".exe", so the scan gives none. Appending "16.2.0.exe" yields a version, since only the last
    // prefix is followed by valid parts.
    EXPECT_FALSE(scan_listing(many, Version{16, 1, 3}).has_value());
    EXPECT_EQ(scan_listing(many + "16.2.0.exe", Version{16, 1, 3}), (Version{16, 2, 0}));

    // A single part of three million digits overflows 32 bits, so it yields none.
    std::string digits = "setup_velmora_v";
    digits.append(3'000'000, '1');
    EXPECT_FALSE(scan_listing(digits + ".exe", Version{16, 1, 3}).has_value());
}

TEST(UpdateScan, InstallerAddressAndOfferText) {
    // The plus signs are dropped when the address is built: the file name is rebuilt from the
    // parsed version and appended to the base.
    const auto best = scan_listing("setup_velmora_v+16.+2.+0.exe", Version{16, 1, 3});
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(installer_url("https://host.example/dl/", *best), "https://host.example/dl/setup_velmora_v16.2.0.exe");
    EXPECT_EQ(offer_text(*best),
              "Une version plus récente (16.2.0) de l'application est disponible sur le serveur.\n\n"
              "Voulez-vous ouvrir votre navigateur pour la télécharger ?");
    EXPECT_EQ(kOfferCaption, "Mise à jour disponible");
}

TEST(UpdateScan, BaseUrlIsAnHttpsDirectory) {
    // The base must be HTTPS and end in "/", because installer_url appends the file name straight
    // after it.
    const std::string_view base = base_url();
    EXPECT_TRUE(base.starts_with("https://")) << base;
    EXPECT_TRUE(base.ends_with("/")) << base;
}

// ---------------------------------------------------------------- UTF-8

TEST(UpdateDecode, IllFormedSequencesBecomeReplacementCharacters) {
    // R is the UTF-8 encoding of U+FFFD. A truncated but valid prefix becomes one R. Each byte
    // that no valid sequence can start or continue at that point becomes its own R, which covers
    // overlong leads, surrogates and values above U+10FFFF. An embedded NUL passes unchanged.
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\x80", R},
        {"\xE2\x82", R},                 // cut short: one replacement for the valid prefix
        {"\xE2\x82" "A", R + "A"},
        {"\xF0\x9F\x93", R},
        {"\xC0\xAF", R + R},             // overlong lead, then a lone continuation byte
        {"\xED\xA0\x80", R + R + R},     // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xE0\x80\x80", R + R + R},     // overlong three-byte form
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"setup_velmora_v16.2.0.exe\xFE", "setup_velmora_v16.2.0.exe" + R},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
}

// ---------------------------------------------------------------- local HTTP server

std::string response(const std::string& status, const std::string& body, bool with_length = true) {
    // Builds a whole HTTP/1.1 reply with Connection: close; without Content-Length, the body ends
    // only when the server closes.
    std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
    if (with_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// Plain HTTP on 127.0.0.1, one connection at a time (tests/support).
using LocalServer = velmora::testing::LocalHttpServer;
using velmora::testing::send_all;

// A handler that sends the same fixed text whatever the request; the text is moved into the
// lambda, which then owns it.
LocalServer::Handler answer(std::string text) {
    return [text = std::move(text)](LocalServer&, const platform::Socket& fd, const std::string&) { send_all(fd, text); };
}

// Two installers above 16.1.3; the scan must pick 16.2.0.
const std::string kListing =
    "<html><body><a href=\"setup_velmora_v16.1.10.exe\">setup_velmora_v16.1.10.exe</a>\n"
    "<a href=\"setup_velmora_v16.2.0.exe\">setup_velmora_v16.2.0.exe</a></body></html>";

// ---------------------------------------------------------------- fetch

TEST(UpdateFetch, ListingIsReturnedWhole) {
    LocalServer server(answer(response("200 OK", kListing)));
    // fetch_listing returns either the body or an error message; the body must come back byte for
    // byte.
    const auto body = fetch_listing(server.url("/download/"));
    ASSERT_TRUE(body.is_ok()) << body.error();
    EXPECT_EQ(body.value(), kListing);
}

TEST(UpdateFetch, SendsOneGetForTheDirectory) {
    std::string seen;
    // Records the raw request text, then answers with a short 200.
    LocalServer server([&seen](LocalServer&, const platform::Socket& fd, const std::string& request) {
        seen = request;
        send_all(fd, response("200 OK", "ok"));
    });
    ASSERT_TRUE(fetch_listing(server.url("/download/")).is_ok());
    EXPECT_EQ(server.request_lines().size(), 1u);
    // rfind from position 0 can only match at the start, so this checks that the request begins
    // with the GET line for the path.
    EXPECT_EQ(seen.rfind("GET /download/ HTTP/1.1\r\n", 0), 0u) << seen;
}

TEST(UpdateFetch, ErrorStatusesEndTheCheck) {
    // Each error status fails the fetch, even though the body holds a listing with newer versions.
    for (const char* status : {"404 Not Found", "400 Bad Request", "500 Internal Server Error", "503 Unavailable"}) {
        SCOPED_TRACE(status);
        LocalServer server(answer(response(status, kListing)));
        const auto body = fetch_listing(server.url());
        EXPECT_FALSE(body.is_ok());
    }
}

// A 200 answer whose body is `size` bytes of 'x', sent in chunks.
LocalServer::Handler body_of_size(size_t size, bool with_length) {
    // Sends the head, then the body in 64 KiB chunks, and stops quietly as soon as a send fails.
    return [size, with_length](LocalServer&, const platform::Socket& fd, const std::string&) {
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (with_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
        if (!send_all(fd, head + "\r\n")) return;
        const std::string chunk(64 * 1024, 'x');
        for (size_t left = size; left > 0;) {
            const size_t n = std::min(left, chunk.size());
            if (!send_all(fd, std::string_view(chunk).substr(0, n))) return;
            left -= n;
        }
    };
}

TEST(UpdateFetch, BodyCapIsTenMebibytes) {
    // 10 × 1024 × 1024 = 10,485,760 bytes. Each size is tried with and without Content-Length, so
    // both an announced length and a length counted while reading are limited.
    ASSERT_EQ(kMaxListingBytes, 10'485'760u);
    for (const bool with_length : {true, false}) {
        SCOPED_TRACE(with_length ? "with Content-Length" : "without Content-Length");
        {
            // Exactly at the cap: accepted.
            LocalServer server(body_of_size(kMaxListingBytes, with_length));
            const auto body = fetch_listing(server.url());
            ASSERT_TRUE(body.is_ok()) << body.error();
            EXPECT_EQ(body.value().size(), kMaxListingBytes);
        }
        {
            // One byte more: refused, whether the length was announced or the
            // server just kept sending.
            LocalServer server(body_of_size(kMaxListingBytes + 1, with_length));
            const auto body = fetch_listing(server.url());
            ASSERT_FALSE(body.is_ok());
            // The error text names the limit in bytes.
            EXPECT_NE(body.error().find("10485760"), std::string::npos) << body.error();
        }
    }
}

TEST(UpdateFetch, EndlessBodyIsCutAtTheCap) {
    // No length and no end: the transfer must stop at the cap by itself.
    LocalServer server([](LocalServer& s, const platform::Socket& fd, const std::string&) {
        if (!send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
        const std::string chunk(64 * 1024, 'z');
        // Sends 64 KiB chunks while s.pause(0ms) returns true and the send works, so the body
        // never ends by itself.
        while (s.pause(0ms) && send_all(fd, chunk)) {
        }
    });
    // The third argument sets a 1 MiB cap, and the 20 s time limit leaves the cap as what must end
    // the transfer.
    const auto body = fetch_listing(server.url(), 20s, 1024 * 1024);
    EXPECT_FALSE(body.is_ok());
}

TEST(UpdateFetch, TransportFailures) {
    // Nothing listening on the port.
    const uint16_t port = LocalServer::closed_port();
    EXPECT_FALSE(fetch_listing("http://127.0.0.1:" + std::to_string(port) + "/").is_ok());
    // A name that never resolves (reserved top-level domain).
    EXPECT_FALSE(fetch_listing("https://velmora-update.invalid/", 2s).is_ok());
    // Not an address at all.
    EXPECT_FALSE(fetch_listing("setup_velmora_v16.2.0.exe", 2s).is_ok());
    // Schemes other than HTTP(S) are refused.
    EXPECT_FALSE(fetch_listing("file:///etc/hostname").is_ok());
    // A server that closes without answering.
    LocalServer mute(answer(""));
    EXPECT_FALSE(fetch_listing(mute.url()).is_ok());
}

TEST(UpdateFetch, RedirectToPlainHttpIsRefused) {
    // `target` is a plain-HTTP server holding the listing; `server` only answers with a 302 that
    // points at it.
    std::unique_ptr<LocalServer> target = std::make_unique<LocalServer>(answer(response("200 OK", kListing)));
    LocalServer server(answer("HTTP/1.1 302 Found\r\nLocation: " + target->url("/moved/") +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    EXPECT_FALSE(fetch_listing(server.url()).is_ok());
    // The redirect must be refused before any request reaches the target.
    EXPECT_TRUE(target->request_lines().empty());
}

TEST(UpdateFetch, TimeLimitCoversTheWholeResponse) {
    // Headers at once, then the body a byte at a time: only an overall limit
    // (not a connect or idle limit) ends this.
    LocalServer server([](LocalServer& s, const platform::Socket& fd, const std::string&) {
        // Announces 100 bytes and sends one every 50 ms, about 5 s in all, against a 400 ms limit.
        if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n")) return;
        for (int i = 0; i < 100 && s.pause(50ms); ++i) {
            if (!send_all(fd, "x")) return;
        }
    });
    const auto start = steady_clock::now();
    const auto body = fetch_listing(server.url(), 400ms);
    const auto elapsed = steady_clock::now() - start;
    EXPECT_FALSE(body.is_ok());
    // Under 3 s shows that the limit cut the transfer, well before the server would have finished.
    EXPECT_LT(elapsed, 3s) << "the limit must end the transfer, not the server";
}

// ---------------------------------------------------------------- whole check

struct ScriptedOperator {
    // The scripted reply to the offer box: No unless a test sets another.
    platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::No;
    // The result that the browser callback returns.
    Status open_result = Status::ok();
    // `asked` records each caption and text shown; `opened` records each address passed to the
    // browser.
    std::vector<std::pair<std::string, std::string>> asked;
    std::vector<std::string> opened;

    // Builds the two callbacks that run_update_check uses. Both capture `this`, so the
    // ScriptedOperator must outlive the returned OfferUi.
    OfferUi ui() {
        return {
            [this](const std::string& caption, const std::string& text) {
                asked.emplace_back(caption, text);
                return answer;
            },
            [this](const std::string& url) {
                opened.push_back(url);
                return open_result;
            },
        };
    }
};

// run_update_check returns true when the program is to end. Here the operator said Yes, and the
// newest installer's address went to the browser.
TEST(UpdateCheck, YesOpensTheNewestInstallerAndEndsTheProgram) {
    LocalServer server(answer(response("200 OK", kListing)));
    ScriptedOperator op;
    op.answer = platform::MessageBoxAnswer::Yes;
    const std::string base = server.url("/download/");
    EXPECT_TRUE(run_update_check(base, op.ui()));
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].first, "Mise à jour disponible");
    EXPECT_EQ(op.asked[0].second, offer_text(Version{16, 2, 0}));
    EXPECT_EQ(op.opened, std::vector<std::string>{base + "setup_velmora_v16.2.0.exe"});
}

TEST(UpdateCheck, PlusSignsAreDroppedFromTheAddress) {
    LocalServer server(answer(response("200 OK", "<a href=x>setup_velmora_v+16.+2.+0.exe</a>")));
    ScriptedOperator op;
    op.answer = platform::MessageBoxAnswer::Yes;
    const std::string base = server.url("/d/");
    EXPECT_TRUE(run_update_check(base, op.ui()));
    EXPECT_EQ(op.opened, std::vector<std::string>{base + "setup_velmora_v16.2.0.exe"});
}

TEST(UpdateCheck, AnswersOtherThanYesLetStartUpGoOn) {
    // No and Failed both count as not Yes: the offer is shown once, nothing opens, and startup
    // goes on.
    for (const auto reply : {platform::MessageBoxAnswer::No, platform::MessageBoxAnswer::Failed}) {
        LocalServer server(answer(response("200 OK", kListing)));
        ScriptedOperator op;
        op.answer = reply;
        EXPECT_FALSE(run_update_check(server.url(), op.ui()));
        EXPECT_EQ(op.asked.size(), 1u);
        EXPECT_TRUE(op.opened.empty());
    }
}

TEST(UpdateCheck, BrowserFailureStillEndsTheProgram) {
    LocalServer server(answer(response("200 OK", kListing)));
    ScriptedOperator op;
    op.answer = platform::MessageBoxAnswer::Yes;
    // Even when opening the browser fails, a Yes still ends the program.
    op.open_result = Status::fail("no browser");
    EXPECT_TRUE(run_update_check(server.url(), op.ui()));
    EXPECT_EQ(op.opened.size(), 1u);
}

TEST(UpdateCheck, NoOfferWithoutANewerInstaller) {
    // Each case must end without any offer, even though the answer is preset to Yes.
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"own version only", response("200 OK", "<a>setup_velmora_v16.1.3.exe</a>")},
        {"nothing parseable", response("200 OK", "setup_velmora_v17.0.exe setup_velmora_v16.2.0-beta.exe")},
        {"newer installer behind an error status", response("404 Not Found", kListing)},
        {"empty answer", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server(answer(c.reply));
        ScriptedOperator op;
        op.answer = platform::MessageBoxAnswer::Yes;
        EXPECT_FALSE(run_update_check(server.url(), op.ui()));
        EXPECT_TRUE(op.asked.empty());
        EXPECT_TRUE(op.opened.empty());
    }
}

TEST(UpdateCheck, InvalidBytesAroundTheNamesDoNotHideThem) {
    // Invalid bytes on both sides of the name become replacement characters without breaking it,
    // so 16.2.0 is still found and offered.
    LocalServer server(answer(response("200 OK", "\xFF\xFEsetup_velmora_v16.2.0.exe\xC3")));
    ScriptedOperator op;
    op.answer = platform::MessageBoxAnswer::No;
    EXPECT_FALSE(run_update_check(server.url(), op.ui()));
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_NE(op.asked[0].second.find("(16.2.0)"), std::string::npos);
}

TEST(UpdateCheck, SlowServerGivesUpAfterThreeSeconds) {
    // The listing would offer an update, but only after 5 s.
    LocalServer server([](LocalServer& s, const platform::Socket& fd, const std::string&) {
        // Replies only if s.pause(5s) returns true, so no answer arrives before 5 s.
        if (s.pause(5s)) send_all(fd, response("200 OK", kListing));
    });
    ScriptedOperator op;
    op.answer = platform::MessageBoxAnswer::Yes;
    const auto start = steady_clock::now();
    EXPECT_FALSE(run_update_check(server.url(), op.ui()));
    const auto elapsed = steady_clock::now() - start;
    EXPECT_TRUE(op.asked.empty());
    // The 2.5 to 4.5 s window brackets the check's own 3 s limit and ends before the 5 s reply.
    EXPECT_GE(elapsed, 2500ms);
    EXPECT_LT(elapsed, 4500ms);
}

}  // namespace
}  // namespace velmora::update
