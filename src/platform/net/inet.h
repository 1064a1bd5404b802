#pragma once
// A blocking HTTP client: set URL, call OpenURL, get the answer's body as text.
//
// Only http and https are spoken, for the first request and for every
// redirect; anything else, or an address that does not parse, is refused
// before a request is made. Time and size are bounded so that a silent or
// hostile server cannot hold the program for long:
//   connect  3 s   ($PIXORRA_HTTP_CONNECT_TIMEOUT_MS overrides, milliseconds)
//   in all   8 s   ($PIXORRA_HTTP_TIMEOUT_MS overrides, milliseconds)
//   body     1 MiB (more aborts the transfer)
//   redirects 5
// The HTTP status is not examined: a 404 page is an answer like any other.
// Every failure raises RuntimeError with one of the err::kInet… numbers
// (core/errors.h) and the transfer library's message as description; callers
// decide whether to care.

#include <QString>
#include <cstdint>
#include <memory>

#include "platform/core/errors.h"

namespace platform {

class Inet {
 public:
  static constexpr int kDefaultConnectTimeoutMs = 3000;
  static constexpr int kDefaultTimeoutMs = 8000;
  static constexpr int64_t kMaxBodyBytes = 1024 * 1024;
  static constexpr long kMaxRedirects = 5;

  Inet();
  ~Inet();
  Inet(const Inet&) = delete;
  Inet& operator=(const Inet&) = delete;

  QString URL;

  // GET of URL. The body is decoded as UTF-8, invalid bytes replaced.
  // Characters an address may not hold as they stand (spaces, line breaks,
  // non-ASCII) are percent-escaped; existing escapes are left alone.
  QString OpenURL();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace platform
