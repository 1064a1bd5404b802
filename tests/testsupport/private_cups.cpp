/*
 * Starts a private CUPS daemon with a script and follows what its queue prints. The constructor
 * folds the variables that start-cups prints into env_, and the later tool and script calls run
 * with that env_, which is how they find this daemon. Waiting for a print joins two polls: the
 * listing of the PDF folder and the job list from lpstat.
 */
#include "testsupport/private_cups.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include "testsupport/waits.h"

namespace testsupport {
namespace {

QString script(const char* name) {
  return QStringLiteral(PIXORRA_SOURCE_DIR "/scripts/") + QLatin1String(name);
}

// One `export NAME='value'` line of start-cups's output into env.
void takeAssignment(const QString& line, QProcessEnvironment& env) {
  QString assignment = line.trimmed();
  if (assignment.startsWith(QLatin1String("export "))) assignment = assignment.mid(7);
  const qsizetype eq = assignment.indexOf('=');
  // Lines without '=' or with nothing before it are skipped, so other output of the script does
  // not end up in env.
  if (eq <= 0) return;
  QString value = assignment.mid(eq + 1);
  // export A='b c' gives A the value b c. The size check keeps a lone quote from counting as both
  // ends.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    value = value.mid(1, value.size() - 2);
  env.insert(assignment.left(eq), value);
}

}  // namespace

PrivateCups::PrivateCups() : dir_(QDir::tempPath() + QStringLiteral("/print-test-XXXXXX")) {
  env_ = QProcessEnvironment::systemEnvironment();
  env_.insert(QStringLiteral("PIXORRA_CUPS_DIR"), dir_.path());
  // Should the test die halfway, its daemon goes with it.
  env_.insert(QStringLiteral("PIXORRA_CUPS_OWNER_PID"),
              QString::number(QCoreApplication::applicationPid()));
  const Ran ran = run(script("start-cups"), {}, {.env = env_});
  startError_ = QString::fromLocal8Bit(ran.err);
  // After a failed start server_ and pdfDir_ stay empty, which is what running() looks at.
  if (!ran.ok()) return;
  for (const QString& line : QString::fromLocal8Bit(ran.out).split('\n', Qt::SkipEmptyParts))
    takeAssignment(line, env_);
  server_ = env_.value(QStringLiteral("CUPS_SERVER")).toLocal8Bit();
  pdfDir_ = env_.value(QStringLiteral("PIXORRA_PDF_DIR"));
}

void PrivateCups::stop() const { run(script("stop-cups"), {}, {.env = env_}); }

Ran PrivateCups::admin(const QString& name, const QStringList& args) const {
  // A busy daemon now and then turns a connection away; such a call is made again.
  QElapsedTimer clock;
  clock.start();
  while (true) {
    Ran ran = run(toolPath(name), args, {.env = env_});
    // Only a refused connection is worth another try; any other failure goes back at once, and
    // after 30 s (scaled) so does this one.
    if (ran.ok() || !ran.err.contains("Unable to connect") || clock.elapsed() > scaledMs(30000))
      return ran;
    QThread::msleep(200);
  }
}

QStringList PrivateCups::pdfs() const {
  return QDir(pdfDir_).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

bool PrivateCups::idle() const {
  const Ran ran = admin(QStringLiteral("lpstat"), {QStringLiteral("-o")});
  // A failing lpstat counts as busy, so an error is not taken for an empty queue.
  return ran.ok() && ran.out.trimmed().isEmpty();
}

std::optional<QString> PrivateCups::waitForNewPdf(const QStringList& before, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  const int deadline = scaledMs(timeoutMs);
  while (clock.elapsed() < deadline) {
    for (const QString& name : pdfs()) {
      // The list must be taken before the print is sent, or the new file would be in it and be
      // passed over. A new name can show while its job is still writing, hence the wait for idle()
      // before the path is returned.
      if (before.contains(name)) continue;
      while (!idle() && clock.elapsed() < deadline) QThread::msleep(100);
      return QDir(pdfDir_).filePath(name);
    }
    QThread::msleep(100);
  }
  return std::nullopt;
}

}  // namespace testsupport
