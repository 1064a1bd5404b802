#pragma once
// A CUPS daemon of the test's own (scripts/start-cups in a scratch folder),
// with a PDF-writing queue "PDF" as its default printer. Stopped when the
// object goes, and within seconds of the test binary should that die first.
//
//   testsupport::PrivateCups cups;
//   ASSERT_TRUE(cups.running()) << cups.startError().toStdString();
//   testsupport::ScopedEnv server("CUPS_SERVER", cups.server());

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "testsupport/processes.h"

namespace testsupport {

class PrivateCups {
 public:
  PrivateCups();
  ~PrivateCups() { stop(); }
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool running() const { return !server_.isEmpty() && !pdfDir_.isEmpty(); }
  QString startError() const { return startError_; }
  // The daemon's socket, for CUPS_SERVER.
  QByteArray server() const { return server_; }
  // Its scratch folder (configuration, driver files, logs).
  QString folder() const { return dir_.path(); }
  void stop() const;

  // An administration tool (lpadmin, cupsreject, ...) against this daemon.
  Ran admin(const QString& name, const QStringList& args) const;

  // The PDF files the queue has written, by name.
  QStringList pdfs() const;
  // No job waiting or printing.
  bool idle() const;
  // The PDF of the next print, once the queue has finished with it.
  std::optional<QString> waitForNewPdf(const QStringList& before, int timeoutMs = 60000) const;

 private:
  QTemporaryDir dir_;
  QProcessEnvironment env_;  // with the variables start-cups printed
  QByteArray server_;
  QString pdfDir_;
  QString startError_;
};

}  // namespace testsupport
