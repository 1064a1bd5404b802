#pragma once
// The common file dialog. Its properties persist between uses: each command
// sets only some of them. Filter is a classic "Description|pattern|..." list.

#include <QString>
#include <functional>

namespace platform {

class CommonDialog {
 public:
  QString Filter;
  int FilterIndex = 1;  // 1-based entry of Filter
  int Flags = 0;
  QString InitDir;
  QString FileName;  // the chosen path; empty after a cancel
  void ShowOpen();
  // `chosen` hears the name the moment it is chosen, before the dialog has
  // gone (which takes a while on some displays): a save may start on it.
  void ShowSave(const std::function<void(const QString& name)>& chosen = {});
};

// Tests answer file dialogs from inside the process: while set, no dialog is
// shown; the responder sees the dialog's settings and returns the chosen path
// (empty for a cancel).
struct FileDialogCall {
  bool save;
  QString filter;
  int filterIndex;
  int flags;
  QString initDir;
  QString fileName;
};
using FileDialogResponder = std::function<QString(const FileDialogCall&)>;
void setFileDialogResponder(FileDialogResponder responder);

}  // namespace platform
