#pragma once
// The one error type program code sees, and the two ways procedures handle it:
// trap() reports and leaves, resumeNext() skips the failing step.

#include <QString>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>

namespace platform {

// Every error number the program raises. Each has its text in errors.cpp.
namespace err {
inline constexpr int32_t kInvalidProcedureCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kInternalError = 51;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kDeviceUnavailable = 68;
inline constexpr int32_t kPathFileAccess = 75;
inline constexpr int32_t kObjectVariableNotSet = 91;
inline constexpr int32_t kInvalidPropertyValue = 380;
inline constexpr int32_t kCantMoveMinimizedForm = 384;
inline constexpr int32_t kObjectRequired = 424;
inline constexpr int32_t kInvalidPicture = 481;
inline constexpr int32_t kPrinterError = 482;
inline constexpr int32_t kCantOpenClipboard = 521;
inline constexpr int32_t kIndexOutOfBounds = 35600;
// The HTTP client's failures (net/inet.h).
inline constexpr int32_t kInetInvalidUrl = 35750;
inline constexpr int32_t kInetUnsupportedScheme = 35751;
inline constexpr int32_t kInetCannotResolve = 35752;
inline constexpr int32_t kInetCannotConnect = 35753;
inline constexpr int32_t kInetTimedOut = 35754;
inline constexpr int32_t kInetAnswerTooLarge = 35755;
inline constexpr int32_t kInetTooManyRedirects = 35756;
inline constexpr int32_t kInetSecureChannel = 35757;
inline constexpr int32_t kInetConnectionLost = 35758;
inline constexpr int32_t kInetInitFailed = 35759;
inline constexpr int32_t kInetTransferFailed = 35760;
}  // namespace err

// The text of an error number, as a description without further detail.
QString ErrorText(int32_t number);

struct RuntimeError {
  int32_t number;
  QString description;
};

// Raises the error with its own text, or with a description that says more.
[[noreturn]] void raise(int32_t number);
[[noreturn]] void raise(int32_t number, const QString& description);

// Where trapped errors go: the program installs its error dialog here.
using ErrorReporter =
    std::function<void(int32_t number, int32_t location, const QString& description)>;
void setErrorReporter(ErrorReporter reporter);
void reportError(int32_t location, const RuntimeError& error);

namespace detail {
RuntimeError fromStdException();  // maps the current std exception
}

// Runs body; a RuntimeError is reported with the location code and the
// procedure leaves. Returns true when body ran to its end.
template <class Body>
bool trap(int32_t location, Body&& body) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const RuntimeError& e) {
    reportError(location, e);
  } catch (const std::exception&) {
    reportError(location, detail::fromStdException());
  }
  return false;
}

// Function form: returns body's result, or fallback after reporting.
template <class T, class Body>
T trapValue(int32_t location, T fallback, Body&& body) {
  T result = fallback;
  if (trap(location, [&] { result = std::forward<Body>(body)(); })) return result;
  return fallback;
}

// One step of a procedure that ignores its failures: the error is dropped.
template <class Step>
void resumeNext(Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (const RuntimeError&) {
  } catch (const std::exception&) {
  }
}

}  // namespace platform
