/*
 * Accepts connections on one thread and serves each on a thread of its own, one request per
 * connection. serve() reads the request, records it, looks up the response by path and then
 * answers, closes or stays silent. The response table, the record and the thread list are shared
 * under mutex_. Every blocking wait goes through waitFor(), which also watches a pipe; the
 * destructor writes one byte to it to wake all threads, then joins them before closing the
 * descriptors.
 */
#include "testsupport/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace testsupport {
namespace {

// Checked before each further read, so the buffer can pass it by one 4096-byte read at most.
constexpr size_t kMaxHead = 64 * 1024;

std::string lower(std::string text) {
  // tolower() is undefined for negative values, so the characters pass through unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Waits until fd is ready for `events` or the server stops; false on stop.
bool waitFor(int fd, short events, int wakeFd) {
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop signal is tested first and wins even when fd is ready too.
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    // Any event counts, including a hang-up or an error; the caller's next recv() or send() then
    // reports it.
    if (fds[0].revents) return true;
  }
}

bool sendAll(int fd, const std::string& data, int wakeFd) {
  size_t sent = 0;
  while (sent < data.size()) {
    if (!waitFor(fd, POLLOUT, wakeFd)) return false;
    // send() may take only part of the data, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to and including the blank line after the headers, plus any body
// announced by Content-Length. False when the peer or the server gave up.
bool readRequest(int fd, int wakeFd, HttpRequest& request) {
  std::string data;
  size_t headEnd = std::string::npos;
  char buffer[4096];
  // The head can arrive in several reads, and the last one may already hold the start of the body.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead || !waitFor(fd, POLLIN, wakeFd)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }

  const std::string head = data.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto sp1 = requestLine.find(' ');
  // The target is what lies between the first and the last space: "GET /a?x=1 HTTP/1.1" gives
  // "GET" and "/a?x=1". A line with fewer than two spaces is rejected.
  const auto sp2 = requestLine.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return false;
  request.method = requestLine.substr(0, sp1);
  request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);

  size_t contentLength = 0;
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    // Moves on before the line is examined, so the `continue` below cannot loop on the same line.
    // The last header has no line break after it, because head stops before the blank line, and
    // npos then ends the loop.
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    // The leading "0" lets an empty value parse as 0 and leaves numbers as they are: "12" becomes
    // "012", read in base 10 as 12.
    if (lower(request.headers.back().first) == "content-length")
      contentLength = std::stoul("0" + request.headers.back().second);
  }

  // The 4 is the "\r\n\r\n" after the head: with 130 bytes read and headEnd at 100, 26 belong to
  // the body. The body is counted but not kept; it is read because closing a socket with unread
  // input can reset the connection and lose the answer.
  size_t bodyHave = data.size() - headEnd - 4;
  while (bodyHave < contentLength) {
    if (!waitFor(fd, POLLIN, wakeFd)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bodyHave += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Without a '?', find() gives npos and substr() returns the whole target.
std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

std::string HttpRequest::query() const {
  const auto mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::string HttpRequest::header(const std::string& name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (lower(key) == wanted) return value;
  return {};
}

// Throws std::runtime_error when a socket step fails, so a constructed server is already
// listening.
LoopbackHttpServer::LoopbackHttpServer() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("loopback server: pipe failed");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];

  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("loopback server: socket failed");
  const int yes = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname() below tells which one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
    throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the descriptors set up above.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  const char stop = 1;
  (void)!write(wakeWrite_, &stop, 1);  // stays readable: every waiter wakes
  acceptor_.join();
  // No new connection threads once the acceptor is gone.
  for (auto& connection : connections_) connection.join();
  // Closed only after all joins, since the threads poll these descriptors until they end.
  close(listenFd_);
  close(wakeRead_);
  close(wakeWrite_);
}

std::string LoopbackHttpServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpServer::setResponse(const std::string& path, HttpResponse response) {
  const std::lock_guard lock(mutex_);
  table_[path] = std::move(response);
}

void LoopbackHttpServer::setDefaultResponse(HttpResponse response) {
  const std::lock_guard lock(mutex_);
  default_ = std::move(response);
}

void LoopbackHttpServer::setSilent(bool silent) {
  const std::lock_guard lock(mutex_);
  silent_ = silent;
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::clearRequests() {
  const std::lock_guard lock(mutex_);
  requests_.clear();
}

size_t LoopbackHttpServer::connectionCount() const {
  const std::lock_guard lock(mutex_);
  // Finished threads stay in the list until the destructor joins them, so its size is the number
  // of connections accepted; clearRequests() does not change it.
  return connections_.size();
}

// Silent mode overrides the table. The response is returned as a copy, so it can be sent without
// holding the lock.
HttpResponse LoopbackHttpServer::responseFor(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  if (silent_) return {.action = HttpResponse::Action::Silent};
  const auto it = table_.find(path);
  return it != table_.end() ? it->second : default_;
}

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    if (!waitFor(listenFd_, POLLIN, wakeRead_)) return;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  HttpRequest request;
  if (!readRequest(fd, wakeRead_, request)) {
    close(fd);
    return;
  }
  {
    // The lock must end with this block: responseFor() locks the same mutex, which is not
    // recursive.
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const HttpResponse response = responseFor(request.path());

  switch (response.action) {
    case HttpResponse::Action::Close:
      break;
    case HttpResponse::Action::Silent:
      // Hold the connection until the client gives up or the server stops.
      while (waitFor(fd, POLLIN, wakeRead_)) {
        char buffer[512];
        // Whatever else the client sends is dropped; 0 means it has closed its side.
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
      }
      break;
    case HttpResponse::Action::Answer: {
      std::string answer =
          "HTTP/1.1 " + std::to_string(response.status) + " " + reasonOf(response.status) + "\r\n";
      if (response.contentLength)
        answer += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      answer += "Content-Type: text/plain; charset=utf-8\r\n";
      answer += "Connection: close\r\n";
      // These headers are added after the fixed ones and do not replace them.
      for (const auto& [key, value] : response.headers) answer += key + ": " + value + "\r\n";
      answer += "\r\n";
      answer += response.body;
      // Ends the sending side after a complete answer, so the client sees the end of the data.
      if (sendAll(fd, answer, wakeRead_)) shutdown(fd, SHUT_WR);
      break;
    }
  }
  close(fd);
}

}  // namespace testsupport
