// The desktop portal's answer: the URI it names (the input's first line) and
// the file there (the rest of the input), as a capture reads them.
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "platform/core/errors.h"
#include "platform/portal/portal_screenshot.h"

namespace {

QString scratchFile() {
  static QTemporaryDir dir;
  return dir.filePath(QStringLiteral("out.png"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype lineEnd = input.indexOf('\n');
  const QByteArray uri = lineEnd < 0 ? input : input.left(lineEnd);
  const QByteArray file = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);
  try {
    platform::portal::LocalFileOfAnswer(QString::fromUtf8(uri));
  } catch (const platform::RuntimeError&) {
  }
  QFile out(scratchFile());
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
    return 0;
  out.close();
  try {
    platform::portal::ReadScreenshotFile(scratchFile());
  } catch (const platform::RuntimeError&) {
  }
  return 0;
}
