#include "app/frm_errors.h"

#include <QUrl>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/forms.h"

using namespace platform;

namespace {
const QString kRetryPrefix = QStringLiteral("RETRY|");

FormDesign errorsDesign() {
  return DialogDesign(QStringLiteral("An Invalid Error Has Occured"), 4875, 4215, kDialogGrey);
}

// Values travel percent-encoded so the server reads back exactly the text we
// hold, whatever it contains (&, =, #, +, %, spaces, line breaks).
QString encoded(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString withoutTrailingSpace(QString text) {
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

QString versionDigits() {
  return QString::number(App::Major) + QString::number(App::Minor) + QString::number(App::Revision);
}
}  // namespace

frmErrors::frmErrors()
    : Form(errorsDesign()),
      Label1(*this, QStringLiteral("Label1"), {60, 90, 4755, 1485},
             QStringLiteral(
                 "We regret that an unexpected error has occured in our software.  This error "
                 "has been captured and we would appreciate it if you could transfer this error "
                 "to us so that we may investigate.  We respect your privacy and only the "
                 "limited information you see below will be transfered to us.  Thank you for "
                 "helping us make this a better product."),
             {.bold = true}),
      lblErrorLocation(*this, QStringLiteral("lblErrorLocation"), {60, 1650, 4755, 255},
                       QStringLiteral("Error Location:"), {.bold = true}),
      lblErrorNumber(*this, QStringLiteral("lblErrorNumber"), {60, 2010, 4755, 255},
                     QStringLiteral("Error Number:"), {.bold = true}),
      lblErrorDescription(*this, QStringLiteral("lblErrorDescription"), {60, 2370, 4755, 945},
                          QStringLiteral("Error Description:"), {.bold = true}),
      cmdSendError(*this, QStringLiteral("cmdSendError"), {90, 3780, 1665, 345},
                   QStringLiteral("Send Report")),
      cmdCancel(*this, QStringLiteral("cmdCancel"), {3120, 3780, 1665, 345},
                QStringLiteral("Cancel")) {
  cmdSendError.Click = [this] { cmdSendError_Click(); };
  cmdCancel.Click = [this] { cmdCancel_Click(); };
}

void frmErrors::RefreshLabels() {
  lblErrorLocation.SetCaption(QStringLiteral("Error Location: ") + QString::number(ErrorLocation));
  lblErrorNumber.SetCaption(QStringLiteral("Error Number: ") + QString::number(ErrorNumber));
  lblErrorDescription.SetCaption(QStringLiteral("Error Description: ") + ErrorDescription);
}

void frmErrors::Form_Activate() {
  trap(kLocFormActivate, [this] {
    // Only a main window that already exists: creating one from here could
    // fail the same way as the error being shown.
    if (Forms::Exists<frmScreenCapture>()) SetIcon(Forms::Get<frmScreenCapture>().Icon());
    RefreshLabels();
  });
}

void frmErrors::Form_GotFocus() {
  trap(kLocFormGotFocus, [this] { RefreshLabels(); });
}

void frmErrors::cmdCancel_Click() {
  trap(kLocCmdCancelClick, [this] { Hide(); });
}

QString frmErrors::ReportQuery() const {
  return QStringLiteral("?application=") + encoded(QStringLiteral("Pixorra") + versionDigits()) +
         QStringLiteral("&errorlocation=") + encoded(QString::number(ErrorLocation)) +
         QStringLiteral("&errornumber=") + encoded(QString::number(ErrorNumber)) +
         QStringLiteral("&errordescription=") + encoded(ErrorDescription);
}

// Sends the report; nothing here is ever reported, and the user is not told
// whether it arrived.
void frmErrors::cmdSendError_Click() {
  QString answer;
  resumeNext([&] {
    Inet1.URL = MakerSiteUrl() + QStringLiteral("/products/errorreport.asp") + ReportQuery();
  });
  resumeNext([&] { answer = Inet1.OpenURL(); });
  // The server may ask for the report again at another address (the rest of
  // the answer, less the line break its script may end with). Inet1 requests
  // it only when it is an http or https address.
  if (answer.size() > kRetryPrefix.size() && answer.startsWith(kRetryPrefix, Qt::CaseSensitive)) {
    resumeNext(
        [&] { Inet1.URL = withoutTrailingSpace(answer.mid(kRetryPrefix.size())) + ReportQuery(); });
    resumeNext([&] { Inet1.OpenURL(); });
  }
  resumeNext([this] { Hide(); });
}

void installErrorDialog() {
  setErrorReporter([](int32_t number, int32_t location, const QString& description) {
    // Called from inside a handler's trap: nothing may escape from here.
    resumeNext([&] {
      auto& dialog = Forms::Get<frmErrors>();
      dialog.ErrorNumber = number;
      dialog.ErrorLocation = location;
      dialog.ErrorDescription = description;
      dialog.Show();
    });
  });
}
