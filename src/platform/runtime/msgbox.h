#pragma once
// Modal message boxes with the classic style numbers and answers.

#include <QString>
#include <functional>
#include <optional>

namespace platform {

namespace MsgBoxStyle {
inline constexpr int OKOnly = 0;
inline constexpr int OKCancel = 1;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
}  // namespace MsgBoxStyle

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Shows a modal box and returns the button pressed. An empty title shows the
// application title.
int MsgBox(const QString& prompt, int style = MsgBoxStyle::OKOnly, const QString& title = {});

// Tests answer boxes from inside the process: while a responder is set, no box
// is shown and the responder's answer is returned.
struct MsgBoxCall {
  QString prompt;
  int style;
  QString title;  // as shown, the application title filled in
};
using MsgBoxResponder = std::function<int(const MsgBoxCall&)>;
void setMsgBoxResponder(MsgBoxResponder responder);

// A modal box asking for one line of text, with OK and Cancel; nothing when
// cancelled. An empty title shows the application title.
std::optional<QString> InputBox(const QString& prompt, const QString& title = {},
                                const QString& defaultText = {});
// Tests answer it from inside the process, as message boxes.
using InputBoxResponder =
    std::function<std::optional<QString>(const QString& prompt, const QString& defaultText)>;
void setInputBoxResponder(InputBoxResponder responder);

// Handles every pending event of the program, then returns.
void DoEvents();

}  // namespace platform
