#include "platform/core/errors.h"

#include <exception>
#include <stdexcept>

namespace platform {
namespace {
ErrorReporter& reporterSlot() {
  static ErrorReporter reporter;
  return reporter;
}
}  // namespace

void raise(int32_t number, const QString& description) { throw RuntimeError{number, description}; }

void setErrorReporter(ErrorReporter reporter) { reporterSlot() = std::move(reporter); }

void reportError(int32_t location, const RuntimeError& error) {
  if (reporterSlot()) reporterSlot()(error.number, location, error.description);
}

namespace detail {
RuntimeError fromStdException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory, QStringLiteral("Out of memory")};
  } catch (const std::exception& e) {
    return {51, QString::fromLocal8Bit(e.what())};  // internal error
  }
}
}  // namespace detail

}  // namespace platform
