#include "support/browser_launcher.h"

#include "platform/core/errors.h"
#include "platform/desktop/browser.h"
#include "platform/runtime/app.h"
#include "platform/runtime/msgbox.h"

namespace basGeneral {

void OpenInBrowser(const QString& page) {
  platform::trap(kLocOpenInBrowser, [&] {
    // The desktop's MIME defaults name the browser directly, so no probe file
    // is written to find the program associated with HTML pages.
    const QString path = platform::App::DataPath(QStringLiteral("help")) + QLatin1Char('/') + page;
    switch (platform::OpenInDesktopBrowser(path)) {
      case platform::BrowserOpen::Started:
        break;
      case platform::BrowserOpen::NoAssociation:
        platform::MsgBox(QStringLiteral("Could not find associated Browser"),
                         platform::MsgBoxStyle::Exclamation, QStringLiteral("Browser Not Found"));
        break;
      case platform::BrowserOpen::StartFailed:
        platform::MsgBox(QStringLiteral("Web Page not Opened"), platform::MsgBoxStyle::Exclamation,
                         QStringLiteral("URL Failed"));
        break;
    }
  });
}

}  // namespace basGeneral
