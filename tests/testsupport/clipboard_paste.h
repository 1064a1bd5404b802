#pragma once
// Reads the clipboard the way another program pastes from it.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace testsupport {

// xclip's output for one type (such as "image/png"), read while this
// process's event loop runs so that it can serve the data; nullopt when
// nothing of that type is offered.
std::optional<QByteArray> pasteFromClipboard(const QString& type);

// Test binaries running side by side share the display's clipboard, so
// another one may take it at any moment. Runs put() to fill the clipboard and
// pastes; a paste counts only when this process still owns the clipboard
// afterwards (it then owned it throughout). A few attempts, then nullopt.
std::optional<QByteArray> pasteOwnData(const QString& type, const std::function<void()>& put);

}  // namespace testsupport
