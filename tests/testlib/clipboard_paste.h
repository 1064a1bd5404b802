#pragma once
// Reads the clipboard the way another program pastes from it.

#include <QByteArray>
#include <QString>

#include <optional>

namespace testlib {

// xclip's output for one type (such as "image/png"), read while this
// process's event loop runs so that it can serve the data; nullopt when
// nothing of that type is offered.
std::optional<QByteArray> pasteFromClipboard(const QString& type);

}  // namespace testlib
