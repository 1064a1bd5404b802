// The update check's answers: the input is the whole HTTP answer (status
// line, headers, body) of a server on the loopback, read as the update check
// reads the version and the news (both through Inet::OpenURL).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/errors.h"
#include "platform/net/inet.h"

namespace {

// Answers every connection with the current input, after reading the request.
class RawServer {
 public:
  RawServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();  // lives as long as the process
  }

  uint16_t port() const { return port_; }
  void setAnswer(std::string answer) {
    const std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      readRequest(fd);
      std::string answer;
      {
        const std::lock_guard lock(mutex_);
        answer = answer_;
      }
      for (size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      ::close(fd);
    }
  }

  static void readRequest(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, size_t(n));
    }
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

RawServer* server = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An answer that stalls or sends the client elsewhere ends quickly.
  setenv("PIXORRA_HTTP_CONNECT_TIMEOUT_MS", "300", 1);
  setenv("PIXORRA_HTTP_TIMEOUT_MS", "1000", 1);
  server = new RawServer;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  server->setAnswer(std::string(reinterpret_cast<const char*>(data), size));
  platform::Inet inet;
  inet.URL = QStringLiteral("http://127.0.0.1:%1/products/Pixorra/version.asp").arg(server->port());
  try {
    inet.OpenURL();
  } catch (const platform::RuntimeError&) {
  }
  return 0;
}
