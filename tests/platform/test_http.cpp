// The shared HTTP GET against a small server on 127.0.0.1: answers of any
// status come back whole, failures say where they stopped, and the address
// rules (plain HTTP, redirects) and the body cap hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/http.hpp"
#include "support/local_http_server.hpp"

namespace velmora::platform {
namespace {

using velmora::testing::http_answer;
using velmora::testing::LocalHttpServer;
using velmora::testing::send_all;

LocalHttpServer::Handler answer(std::string text) {
    return [text = std::move(text)](LocalHttpServer&, int fd, const std::string&) { send_all(fd, text); };
}

HttpOptions plain() {
    HttpOptions o;
    o.allow_plain_http = true;
    o.timeout = std::chrono::seconds(20);
    return o;
}

TEST(HttpGet, AnswersOfAnyStatusComeBackWhole) {
    for (const auto& [status, code] : {std::pair{"200 OK", 200L}, {"404 Not Found", 404L}, {"503 Busy", 503L}}) {
        SCOPED_TRACE(status);
        LocalHttpServer server(answer(http_answer(status, "body of " + std::string(status))));
        const auto r = http_get(server.url("/x"), plain());
        ASSERT_TRUE(r.is_ok()) << r.error();
        EXPECT_EQ(r.value().status, code);
        EXPECT_EQ(r.value().body, "body of " + std::string(status));
    }
    EXPECT_EQ(http_status_error(404), "The requested URL returned error: 404");
}

TEST(HttpGet, FailuresSayWhereTheyStopped) {
    HttpStage stage = HttpStage::Body;
    const std::string closed = "http://127.0.0.1:" + std::to_string(LocalHttpServer::closed_port()) + "/";
    const auto refused = http_get(closed, plain(), &stage);
    ASSERT_FALSE(refused.is_ok());
    EXPECT_FALSE(refused.error().empty());
    EXPECT_EQ(stage, HttpStage::Request);

    LocalHttpServer cut(answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly this"));
    const auto partial = http_get(cut.url("/"), plain(), &stage);
    ASSERT_FALSE(partial.is_ok());
    EXPECT_EQ(stage, HttpStage::Body);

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
    options.https_redirects_only = true;
    EXPECT_FALSE(http_get(server.url("/old"), options).is_ok());
    EXPECT_TRUE(target.request_lines().empty());

    options.https_redirects_only = false;
    const auto r = http_get(server.url("/old"), options);
    ASSERT_TRUE(r.is_ok()) << r.error();
    EXPECT_EQ(r.value().status, 200);
    EXPECT_EQ(r.value().body, "moved here");
}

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
