/*
 * Turns error numbers into texts and carries raised errors to the installed reporter. Both raise
 * overloads end in one throw of RuntimeError; the trap templates in the header catch it and pass
 * it to reportError. A standard exception caught there is first mapped to a RuntimeError, so the
 * reporter gets the same three values either way.
 */
#include "platform/core/errors.h"

#include <exception>
#include <stdexcept>

namespace platform {
namespace {

constexpr struct {
  int32_t number;
  const char* text;
} kErrorTexts[] = {
    {err::kInvalidProcedureCall, "Invalid procedure call or argument"},
    {err::kOverflow, "Overflow"},
    {err::kOutOfMemory, "Out of memory"},
    {err::kTypeMismatch, "Type mismatch"},
    {err::kInternalError, "Internal error"},
    {err::kFileNotFound, "File not found"},
    {err::kPathFileAccess, "Path/File access error"},
    {err::kObjectVariableNotSet, "Object variable not set"},
    {err::kInvalidPropertyValue, "Invalid property value"},
    {err::kCantMoveMinimizedForm, "A form can't be moved or sized while minimized or maximized"},
    {err::kObjectRequired, "Object required"},
    {err::kInvalidPicture, "Invalid picture"},
    {err::kPrinterError, "Printer error"},
    {err::kCantOpenClipboard, "Can't open Clipboard"},
    {err::kIndexOutOfBounds, "Index out of bounds"},
    {err::kInetInvalidUrl, "Invalid URL"},
    {err::kInetUnsupportedScheme, "Unsupported protocol"},
    {err::kInetCannotResolve, "The server's name could not be resolved"},
    {err::kInetCannotConnect, "The server could not be reached"},
    {err::kInetTimedOut, "The request timed out"},
    {err::kInetAnswerTooLarge, "The answer is too large"},
    {err::kInetTooManyRedirects, "Too many redirects"},
    {err::kInetSecureChannel, "The secure channel could not be set up"},
    {err::kInetConnectionLost, "The connection was lost"},
    {err::kInetInitFailed, "Could not start an HTTP transfer"},
    {err::kInetTransferFailed, "The HTTP transfer failed"},
};

// The function-local static is built on first use, so a reporter can be installed even while
// another source file's statics are initialized.
ErrorReporter& reporterSlot() {
  static ErrorReporter reporter;
  return reporter;
}
}  // namespace

// A number without an entry in the table gets the general text at the end.
QString ErrorText(int32_t number) {
  for (const auto& entry : kErrorTexts)
    if (entry.number == number) return QString::fromLatin1(entry.text);
  return QStringLiteral("Application-defined or object-defined error");
}

void raise(int32_t number) { raise(number, ErrorText(number)); }

void raise(int32_t number, const QString& description) { throw RuntimeError{number, description}; }

void setErrorReporter(ErrorReporter reporter) { reporterSlot() = std::move(reporter); }

void reportError(int32_t location, const RuntimeError& error) {
  // Until a reporter is installed the std::function is empty and calling it would throw, so the
  // error is dropped instead.
  if (reporterSlot()) reporterSlot()(error.number, location, error.description);
}

namespace detail {
// Rethrows the exception being handled to sort it by type, so it must run inside a catch block;
// without an active exception, throw ends in std::terminate. The bad_alloc handler has to precede
// the one for its base class std::exception.
RuntimeError fromStdException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory, ErrorText(err::kOutOfMemory)};
  } catch (const std::exception& e) {
    return {err::kInternalError, QString::fromLocal8Bit(e.what())};
  }
}
}  // namespace detail

}  // namespace platform
