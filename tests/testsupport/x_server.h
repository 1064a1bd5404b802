#pragma once
// An X server of the test's own: an Xvfb on a free display, with no terminal
// output, that ends with its owner (or with the test binary, should that
// crash first).

#include <QString>
#include <QStringList>
#include <memory>

#include "testsupport/processes.h"

namespace testsupport {

class XServer {
 public:
  // Each screen as Xvfb takes it, e.g. "1024x768x24".
  explicit XServer(const QStringList& screens = {QStringLiteral("1024x768x24")});
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Accepting clients, on display() (":N").
  bool running() const { return process_ && !display_.isEmpty(); }
  QString display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  QString display_;
};

}  // namespace testsupport
