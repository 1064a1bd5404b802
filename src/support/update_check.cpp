#include "support/update_check.h"

#include "platform/core/errors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "support/frm_new_release.h"

using namespace platform;

namespace {
// A well-formed answer is the version alone, e.g. "1.0.6": nothing else, not
// even a line break.
constexpr int kVersionAnswerLength = 5;

// The notice shows the start of an overlong news page, cut after its last
// whole line.
constexpr qsizetype kMostNewsCharacters = 64 * 1024;

QString shownNews(const QString& news) {
  if (news.size() <= kMostNewsCharacters) return news;
  const qsizetype lineEnd = news.lastIndexOf(QLatin1Char('\n'), kMostNewsCharacters - 1);
  return news.left(lineEnd >= 0 ? lineEnd + 1 : kMostNewsCharacters);
}
}  // namespace

void RunUpdateCheck(Label& lblStatus, Inet& inet) {
  resumeNext([&] {
    lblStatus.SetCaption(QStringLiteral("Checking for newer version"));
    DoEvents();  // draw the text before the request blocks the window
  });

  // From here on failures are skipped: an offline machine starts as usual.
  QString answer;
  resumeNext([&] { inet.URL = MakerSiteUrl() + QStringLiteral("/products/Pixorra/version.asp"); });
  resumeNext([&] { answer = inet.OpenURL(); });
  if (!(answer.contains(QLatin1Char('.')) && answer.size() == kVersionAnswerLength)) return;

  const QString running = QString::number(App::Major) + QLatin1Char('.') +
                          QString::number(App::Minor) + QLatin1Char('.') +
                          QString::number(App::Revision);
  // Any other version counts as news, a lower one too.
  if (answer == running) return;

  resumeNext([] {
    MsgBox(QStringLiteral("I would just like to let you know that there is a new version of this "
                          "software available on our web site.  ") +
               MakerSiteUrl(),
           MsgBoxStyle::Information, QStringLiteral("New Version Available"));
  });
  resumeNext(
      [&] { inet.URL = MakerSiteUrl() + QStringLiteral("/products/Pixorra/whatsnew.html"); });
  // A failed request leaves the notice with its design text.
  resumeNext([&] {
    const QString news = inet.OpenURL();
    auto& notice = Forms::Get<frmNewRelease>();
    notice.Load();
    notice.txtNewVersion.SetText(shownNews(news));
  });
  resumeNext([] { Forms::Get<frmNewRelease>().Show(); });
}
