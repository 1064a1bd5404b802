#pragma once

namespace basGeneral {
inline constexpr int kLocStartApplication = 64;
// The program's entry: shows the splash window and returns.
void StartApplication();
}  // namespace basGeneral
