/*
 * Checks an HTTP client against a server on the loopback interface that runs inside the test. A
 * test sets the server's answers first, then puts an address into URL and calls OpenURL, which
 * blocks until it returns the body as text or raises a RuntimeError. The tests then look at the
 * text or the error number, and some at what the server recorded, to learn what was really sent.
 * Timeouts come from environment variables, which are cleared after each test.
 */
#include "platform/net/inet.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <optional>
#include <string>

#include "platform/core/errors.h"
#include "testsupport/loopback_http_server.h"

namespace {

using platform::Inet;
using platform::RuntimeError;
using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;

class InetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The environment belongs to the whole process, so a short timeout set by one test would
    // otherwise reach the next.
    qunsetenv("PIXORRA_HTTP_TIMEOUT_MS");
    qunsetenv("PIXORRA_HTTP_CONNECT_TIMEOUT_MS");
  }

  QString url(const std::string& target) const {
    return QString::fromStdString(server.baseUrl() + target);
  }

  // The error OpenURL raised, or nothing when it returned.
  std::optional<RuntimeError> failureOf(const QString& address) {
    // The address stays set on the shared client afterwards. A returned body is dropped, so
    // nullopt says only that no RuntimeError was raised.
    inet.URL = address;
    try {
      inet.OpenURL();
    } catch (const RuntimeError& e) {
      return e;
    }
    return std::nullopt;
  }

  LoopbackHttpServer server;
  Inet inet;
};

TEST_F(InetTest, ReturnsBodyAsUtf8WithInvalidBytesReplaced) {
  // The literal is split because a hex escape takes in every hex digit that follows: \x9Fe would
  // be read as one number. The lone FF is not valid UTF-8 and must come back as one replacement
  // character.
  server.setResponse("/news.html", {.body = "Gr\xC3\xBC\xC3\x9F"
                                            "e\xFF!"});
  inet.URL = url("/news.html?lang=de");
  EXPECT_EQ(inet.OpenURL(), QString::fromUtf8("Grüße\uFFFD!"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/news.html?lang=de");
}

TEST_F(InetTest, ReturnsTheBodyWhateverTheStatus) {
  server.setDefaultResponse({.status = 404, .body = "<h1>Not here</h1>"});
  inet.URL = url("/missing");
  EXPECT_EQ(inet.OpenURL(), "<h1>Not here</h1>");

  // An empty body is a valid answer even with status 500; only the text comes back, not the
  // status.
  server.setResponse("/broken", {.status = 500, .body = ""});
  inet.URL = url("/broken");
  EXPECT_EQ(inet.OpenURL(), "");
}

TEST_F(InetTest, EscapesWhatAnAddressCannotHoldAndKeepsExistingEscapes) {
  server.setDefaultResponse({.body = "ok"});
  inet.URL = url("/a b.asp?text=line one\r\nline%26two\"<>");
  EXPECT_EQ(inet.OpenURL(), "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  // The space becomes %20 and the line break %0D%0A, while the %26 already there stays as it is
  // and does not turn into %2526.
  EXPECT_EQ(server.requests()[0].target, "/a%20b.asp?text=line%20one%0D%0Aline%26two%22%3C%3E");
}

TEST_F(InetTest, RefusesOtherSchemesAndBadAddressesWithoutConnecting) {
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  const struct {
    std::string address;
    int32_t number;
  } cases[] = {
      {"file:///etc/passwd", platform::err::kInetUnsupportedScheme},
      {"ftp://" + hostPort + "/", platform::err::kInetUnsupportedScheme},
      {"gopher://" + hostPort + "/", platform::err::kInetUnsupportedScheme},
      {"dict://" + hostPort + "/d:word", platform::err::kInetUnsupportedScheme},
      {"FILE:///etc/passwd", platform::err::kInetUnsupportedScheme},
      {hostPort + "/no-scheme", platform::err::kInetInvalidUrl},
      {"http://", platform::err::kInetInvalidUrl},
      {"", platform::err::kInetInvalidUrl},
      {"not a url at all", platform::err::kInetInvalidUrl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto failure = failureOf(QString::fromStdString(c.address));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, c.number);
    EXPECT_FALSE(failure->description.isEmpty());
  }
  // The ftp, gopher and dict addresses name this server's own port, so an attempt to connect would
  // have been counted here.
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(InetTest, FollowsRedirectsOnlyWithinHttp) {
  server.setResponse("/old", {.status = 302, .headers = {{"Location", "/new"}}});
  server.setResponse("/new", {.body = "moved here"});
  inet.URL = url("/old");
  EXPECT_EQ(inet.OpenURL(), "moved here");

  const struct {
    std::string location;
    int32_t number;
  } refused[] = {
      {"file:///etc/passwd", platform::err::kInetUnsupportedScheme},
      {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/",
       platform::err::kInetUnsupportedScheme},
      {"/loop", platform::err::kInetTooManyRedirects},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.location);
    // Each pass replaces the answer for /loop. In the last one it points to itself, so the client
    // has to stop at its own limit.
    server.setResponse("/loop", {.status = 302, .headers = {{"Location", r.location}}});
    const auto failure = failureOf(url("/loop"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, r.number);
  }
}

TEST_F(InetTest, KeepsAtMostOneMebibyte) {
  const std::string exact(Inet::kMaxBodyBytes, 'x');
  for (const bool withLength : {true, false}) {
    // Without a Content-Length the size is not announced, so the limit must also hold while the
    // body is being read. Exactly the limit passes, and one byte more is an error, not a shortened
    // text.
    SCOPED_TRACE(withLength ? "with Content-Length" : "ends at close");
    server.setResponse("/exact", {.body = exact, .contentLength = withLength});
    server.setResponse("/over", {.body = exact + "y", .contentLength = withLength});

    inet.URL = url("/exact");
    EXPECT_EQ(inet.OpenURL().size(), Inet::kMaxBodyBytes);

    const auto failure = failureOf(url("/over"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, platform::err::kInetAnswerTooLarge);
  }
}

TEST_F(InetTest, ConnectionFailuresRaise) {
  server.setResponse("/hangup", {.action = HttpResponse::Action::Close});
  auto failure = failureOf(url("/hangup"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, platform::err::kInetConnectionLost);

  std::string closedBase;
  {
    // A server that has just ended leaves an address on which nobody is expected to listen.
    LoopbackHttpServer gone;
    closedBase = gone.baseUrl();
  }
  failure = failureOf(QString::fromStdString(closedBase + "/x"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, platform::err::kInetCannotConnect);
}

TEST_F(InetTest, GivesUpOnASilentServer) {
  server.setSilent(true);
  // The client was built with the fixture, before this line, so the variable must be read later
  // than in its constructor.
  qputenv("PIXORRA_HTTP_TIMEOUT_MS", "300");
  QElapsedTimer clock;
  clock.start();
  const auto failure = failureOf(url("/version.asp"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, platform::err::kInetTimedOut);
  EXPECT_LT(clock.elapsed(), 5000);
  // The request arrived, so the time ran out waiting for the answer and not while connecting.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(InetTest, GivesUpOnASilentServerByDefault) {
  server.setSilent(true);
  QElapsedTimer clock;
  clock.start();
  const auto failure = failureOf(url("/version.asp"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, platform::err::kInetTimedOut);
  // No variable is set here, so the built-in limit applies; the 4000 ms on top allow for a slow
  // machine.
  EXPECT_LT(clock.elapsed(), Inet::kDefaultTimeoutMs + 4000);
}

}  // namespace
