// The shared HTTP GET against a small server on 127.0.0.1: answers of any
// status come back whole, failures say where they stopped, and the address
// rules (plain HTTP, redirects) and the body cap hold.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>

#include "platform/http.hpp"
#include "support/local_http_server.hpp"

namespace velmora::platform {
namespace {

using velmora::testing::http_answer;
using velmora::testing::LocalHttpServer;
using velmora::testing::send_all;

// Builds a handler that sends the given text verbatim whatever the request says; the text is moved
// into the lambda, so the handler owns its copy.
LocalHttpServer::Handler answer(std::string text) {
    return [text = std::move(text)](LocalHttpServer&, const platform::Socket& fd, const std::string&) { send_all(fd, text); };
}

HttpOptions plain() {
    HttpOptions o;
    o.allow_plain_http = true;
    o.timeout = std::chrono::seconds(20);
    return o;
}

// Non-2xx statuses are still successful results: http_get hands back the status and the full body,
// e.g. "404 Not Found" gives 404 and "body of 404 Not Found".
TEST(HttpGet, AnswersOfAnyStatusComeBackWhole) {
    for (const auto& [status, code] : {std::pair{"200 OK", 200L}, {"404 Not Found", 404L}, {"503 Busy", 503L}}) {
        SCOPED_TRACE(status);
        LocalHttpServer server(answer(http_answer(status, "body of " + std::string(status))));
        const auto r = http_get(server.url("/x"), plain());
        ASSERT_TRUE(r.is_ok()) << r.error();
        EXPECT_EQ(r.value().status, code);
        EXPECT_EQ(r.value().body, "body of " + std::string(status));
    }
}

// http_status_error maps a code to a French sentence ending in "(HTTP n)".
TEST(HttpGet, ErrorTextsAreOurWordsWithTheDetailAfterThem) {
    for (const auto& [status, text] : {std::pair{404L, "fichier absent du serveur (HTTP 404)"},
                                       {403L, "accès refusé par le serveur (HTTP 403)"},
                                       {503L, "serveur en panne ou surchargé (HTTP 503)"},
                                       {400L, "le serveur a refusé la demande (HTTP 400)"}})
        EXPECT_EQ(http_status_error(status), text);

    // A loopback port reported closed by the test server, so the connection is refused.
    const std::string closed = "http://127.0.0.1:" + std::to_string(LocalHttpServer::closed_port()) + "/";
    const auto refused = http_get(closed, plain());
    ASSERT_FALSE(refused.is_ok());
    // libcurl's own sentence stays, in parentheses, for a bug report.
    EXPECT_TRUE(refused.error().starts_with("connexion au serveur impossible (")) << refused.error();
    EXPECT_TRUE(refused.error().ends_with(")")) << refused.error();
    // The parentheses must hold text: the bare "connexion au serveur impossible ()" is too short
    // to pass.
    EXPECT_GT(refused.error().size(), std::string("connexion au serveur impossible ()").size());

    // A file: address is turned down even with plain HTTP allowed.
    const auto scheme = http_get("file:///etc/hostname", plain());
    EXPECT_TRUE(scheme.error().starts_with("adresse refusée (")) << scheme.error();
}

TEST(HttpGet, StopRequestEndsAStalledTransfer) {
    // The server sends the head and a few bytes, then goes silent for far
    // longer than the test may take.
    LocalHttpServer stalled([](LocalHttpServer& self, const platform::Socket& fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nkHz;");
        (void)self.pause(std::chrono::minutes(5));
    });
    // The canceller polls until the server has logged the request line, then stops; by then the
    // head and "kHz;" were sent, so the stop lands while the body is read.
    std::stop_source stop;
    HttpOptions options = plain();
    // The timeout is raised to 5 minutes so only the stop request can end the transfer.
    options.timeout = std::chrono::minutes(5);
    options.cancel = stop.get_token();
    std::thread canceller([&] {
        while (stalled.request_lines().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    // Starts at Request; Body afterwards proves http_get reported where it stopped.
    HttpStage stage = HttpStage::Request;
    const auto r = http_get(stalled.url("/"), options, &stage);
    canceller.join();
    ASSERT_FALSE(r.is_ok());
    EXPECT_TRUE(r.error().starts_with("annulé (")) << r.error();
    EXPECT_EQ(stage, HttpStage::Body);

    // Stopped before it began: no request leaves.
    LocalHttpServer untouched(answer(http_answer("200 OK", "ok")));
    // The same token is already stopped, so this call fails and the server logs no request line.
    const auto early = http_get(untouched.url("/"), options);
    EXPECT_FALSE(early.is_ok());
    EXPECT_TRUE(untouched.request_lines().empty());
}

TEST(HttpGet, FailuresSayWhereTheyStopped) {
    // Starts at Body so that a Request result shows http_get wrote the stage.
    HttpStage stage = HttpStage::Body;
    const std::string closed = "http://127.0.0.1:" + std::to_string(LocalHttpServer::closed_port()) + "/";
    const auto refused = http_get(closed, plain(), &stage);
    ASSERT_FALSE(refused.is_ok());
    EXPECT_FALSE(refused.error().empty());
    EXPECT_EQ(stage, HttpStage::Request);

    // Content-Length promises 1000 bytes but only 9 arrive before the close: a Body failure.
    LocalHttpServer cut(answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly this"));
    const auto partial = http_get(cut.url("/"), plain(), &stage);
    ASSERT_FALSE(partial.is_ok());
    EXPECT_EQ(stage, HttpStage::Body);

    // The server sends nothing, so no status line arrives and the failure counts as the Request
    // stage.
    LocalHttpServer mute(answer(""));
    EXPECT_FALSE(http_get(mute.url("/"), plain(), &stage).is_ok());
    EXPECT_EQ(stage, HttpStage::Request);
}

TEST(HttpGet, PlainHttpOnlyWhenAllowed) {
    LocalHttpServer server(answer(http_answer("200 OK", "ok")));
    HttpOptions https_only = plain();
    https_only.allow_plain_http = false;
    EXPECT_FALSE(http_get(server.url("/"), https_only).is_ok());
    EXPECT_TRUE(server.request_lines().empty());
    EXPECT_FALSE(http_get("file:///etc/hostname", plain()).is_ok());
}

TEST(HttpGet, RedirectsToPlainHttpOnlyWhenAllowed) {
    LocalHttpServer target(answer(http_answer("200 OK", "moved here")));
    LocalHttpServer server(answer("HTTP/1.1 302 Found\r\nLocation: " + target.url("/new") +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    HttpOptions options = plain();
    // With HTTPS-only redirects the 302 is not followed, and the target never sees a request.
    options.https_redirects_only = true;
    EXPECT_FALSE(http_get(server.url("/old"), options).is_ok());
    EXPECT_TRUE(target.request_lines().empty());

    options.https_redirects_only = false;
    const auto r = http_get(server.url("/old"), options);
    ASSERT_TRUE(r.is_ok()) << r.error();
    EXPECT_EQ(r.value().status, 200);
    EXPECT_EQ(r.value().body, "moved here");
}

// A cap of 1000 bytes: exactly 1000 passes; 1001 announced by Content-Length fails in the Body
// stage with 1000 in the text; 1001 sent until close with no length fails too.
TEST(HttpGet, BodyCapHoldsWithOrWithoutALength) {
    const std::string body(1000, 'x');
    HttpOptions options = plain();
    options.max_body_bytes = 1000;
    LocalHttpServer exact(answer(http_answer("200 OK", body)));
    EXPECT_TRUE(http_get(exact.url("/"), options).is_ok());

    HttpStage stage = HttpStage::Request;
    LocalHttpServer announced(answer(http_answer("200 OK", body + "y")));
    const auto over = http_get(announced.url("/"), options, &stage);
    ASSERT_FALSE(over.is_ok());
    EXPECT_NE(over.error().find("1000"), std::string::npos) << over.error();
    EXPECT_EQ(stage, HttpStage::Body);

    LocalHttpServer streamed(answer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body + "y"));
    EXPECT_FALSE(http_get(streamed.url("/"), options).is_ok());
}

}  // namespace
}  // namespace velmora::platform
