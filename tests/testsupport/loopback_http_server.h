#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, on its own threads, so a
// test can make blocking requests from the GUI thread.
//
//   testsupport::LoopbackHttpServer server;              // listens on a free port
//   server.setResponse("/version.asp", {.body = "1.0.6"});
//   server.setResponse("/gone", {.action = testsupport::HttpResponse::Action::Close});
//   qputenv("PIXORRA_SITE_URL", server.baseUrl().c_str());
//   ... run the code under test ...
//   ASSERT_EQ(server.requests().size(), 1u);
//   EXPECT_EQ(server.requests()[0].target, "/version.asp");
//
// Every request is recorded (method, raw target as sent: path and query,
// headers) before it is answered, so once the client has its answer the
// record is there. Answers are looked up by the target's path (the part
// before '?'); paths without an entry get the default answer (404, empty body
// unless changed). Each answer closes its connection. The destructor stops
// the server and drops silent connections.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequest {
  std::string method;
  std::string target;  // as on the request line, e.g. "/a.asp?x=1%202"
  std::vector<std::pair<std::string, std::string>> headers;

  std::string path() const;   // target up to '?'
  std::string query() const;  // target after '?', still encoded; empty if none
  // First header of that name (case-insensitive); empty when absent.
  std::string header(const std::string& name) const;
};

struct HttpResponse {
  enum class Action {
    Answer,  // send status, headers and body, then close
    Close,   // close the connection without a byte of answer
    Silent,  // keep the connection open and never answer
  };
  int status = 200;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};  // e.g. {"Location", "..."}
  Action action = Action::Answer;
  bool contentLength = true;  // false: no length, the body ends when the connection closes
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>", no trailing slash

  void setResponse(const std::string& path, HttpResponse response);
  void setDefaultResponse(HttpResponse response);
  // Every request, whatever its path, is accepted, recorded and never answered.
  void setSilent(bool silent);

  std::vector<HttpRequest> requests() const;
  void clearRequests();
  // Connections accepted so far, answered or not: 0 means nobody even knocked.
  size_t connectionCount() const;

 private:
  void acceptLoop();
  void serve(int fd);
  HttpResponse responseFor(const std::string& path) const;

  int listenFd_ = -1;
  int wakeRead_ = -1;  // readable once the server stops
  int wakeWrite_ = -1;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, HttpResponse> table_;
  HttpResponse default_{.status = 404};
  bool silent_ = false;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace testsupport
