#pragma once
// The program's version, in App (runtime/app.h) and in the HTTP client's
// user agent.

namespace platform::App {
inline constexpr int Major = 1;
inline constexpr int Minor = 0;
inline constexpr int Revision = 5;
}  // namespace platform::App
