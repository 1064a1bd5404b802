#pragma once
// What every source raises alike, all as err::kInvalidProcedureCall.

#include <QString>

namespace platform {

namespace grab_error {
[[noreturn]] void InvalidWindow();
[[noreturn]] void InvalidBitmapSize();
[[noreturn]] void ScreenUnreadable(const QString& detail = {});  // detail follows the text
}  // namespace grab_error

}  // namespace platform
