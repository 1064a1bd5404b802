/*
 * Tests the error dialog from a reported error to the web request it sends, against an HTTP server
 * on the loopback interface. The fixture installs the dialog, points the site address at its
 * server through an environment variable and records message boxes. Tests bring the dialog up with
 * report, or with send, which also presses the send button, and then read its labels, its public
 * fields or the requests the server kept.
 */
#include "app/frm_errors.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QUrlQuery>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/waits.h"

namespace {

using platform::Forms;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;

const std::string kReportPath = "/products/errorreport.asp";

// Lets the window system take the focus away from a window just hidden, so
// that showing it again is a new activation.
void settleFocus() {
  EXPECT_TRUE(testsupport::waitFor([] { return QApplication::activeWindow() == nullptr; }));
  testsupport::pumpEvents(500);  // the toolkit drops focus after a delay
}

// QAbstractButton::click runs directly connected handlers before it returns, so callers can check
// the dialog on the next line. It does nothing on a disabled button.
void press(platform::CommandButton& button) {
  static_cast<QAbstractButton*>(button.widget())->click();
}

// The query's values as the server decodes them, in the order they came.
std::vector<std::pair<QString, QString>> decodedQuery(const HttpRequest& request) {
  std::vector<std::pair<QString, QString>> items;
  for (const auto& [key, value] :
       QUrlQuery(QString::fromStdString(request.query())).queryItems(QUrl::FullyDecoded))
    items.emplace_back(key, value);
  return items;
}

class FrmErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installErrorDialog();
    // Answers at once, so that no box waits for a user, and keeps the prompt; send checks that the
    // list stayed empty.
    platform::setMsgBoxResponder([this](const platform::MsgBoxCall& call) {
      boxes.push_back(call.prompt);
      return platform::IDOK;
    });
    pointSiteAt(server.baseUrl());
  }
  // The responder holds a pointer to this fixture, so it has to be gone before the fixture is
  // destroyed.
  void TearDown() override {
    Forms::DiscardAll();
    platform::setErrorReporter({});
    platform::setMsgBoxResponder({});
    qunsetenv("PIXORRA_SITE_URL");
  }

  static void pointSiteAt(const std::string& base) { qputenv("PIXORRA_SITE_URL", base.c_str()); }

  // Reports through the program's convention and waits for the dialog to come up.
  frmErrors& report(int32_t number, int32_t location, const QString& description) {
    platform::reportError(location, {number, description});
    auto& dialog = Forms::Get<frmErrors>();
    // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns a
    // reference.
    EXPECT_TRUE(testsupport::waitFor([&] { return dialog.Visible(); }));
    return dialog;
  }

  // Sends the report and returns what the dialog left behind.
  frmErrors& send(int32_t number, int32_t location, const QString& description) {
    // No wait follows the click: the dialog has to be hidden by the time the click returns, even
    // when the server is silent or gone.
    auto& dialog = report(number, location, description);
    press(dialog.cmdSendError);
    EXPECT_FALSE(dialog.Visible());
    // Sending reports nothing, so the fields still hold this report.
    EXPECT_EQ(dialog.ErrorNumber, number);
    EXPECT_EQ(dialog.ErrorLocation, location);
    EXPECT_EQ(dialog.ErrorDescription, description);
    EXPECT_TRUE(boxes.empty());
    return dialog;
  }

  LoopbackHttpServer server;
  std::vector<QString> boxes;
};

TEST_F(FrmErrorsTest, DesignAsTheUserSeesIt) {
  auto& dialog = Forms::Get<frmErrors>();
  EXPECT_EQ(dialog.Caption(), "An Invalid Error Has Occured");
  EXPECT_DOUBLE_EQ(dialog.ScaleWidth(), 4875);
  EXPECT_DOUBLE_EQ(dialog.ScaleHeight(), 4215);
  EXPECT_EQ(dialog.lblErrorLocation.Caption(), "Error Location:");
  EXPECT_EQ(dialog.lblErrorNumber.Caption(), "Error Number:");
  EXPECT_EQ(dialog.lblErrorDescription.Caption(), "Error Description:");
  EXPECT_EQ(dialog.cmdSendError.Caption(), "Send Report");
  EXPECT_EQ(dialog.cmdCancel.Caption(), "Cancel");
  EXPECT_FALSE(dialog.Visible());
}

TEST_F(FrmErrorsTest, LabelsShowEachReportWhenTheDialogComesUp) {
  const struct {
    int32_t number;
    int32_t location;
    QString description;
  } reports[] = {
      {13, 47, "Type mismatch"},
      {-2147467259, 72, "Unspecified error"},
      {481, 49, "Invalid picture"},
  };
  for (const auto& r : reports) {
    SCOPED_TRACE(r.description.toStdString());
    auto& dialog = report(r.number, r.location, r.description);
    const QString location = "Error Location: " + QString::number(r.location);
    // The dialog can be visible before its labels are renewed, so one label is waited for; the
    // other two must have changed by then.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return dialog.lblErrorLocation.Caption() == location; }));
    EXPECT_EQ(dialog.lblErrorNumber.Caption(), "Error Number: " + QString::number(r.number));
    EXPECT_EQ(dialog.lblErrorDescription.Caption(), "Error Description: " + r.description);
    press(dialog.cmdCancel);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_TRUE(Forms::Exists<frmErrors>());  // hidden, never unloaded
    // Without this the next report could show the window again without a new activation, and the
    // labels would keep the previous report.
    settleFocus();
  }
  EXPECT_TRUE(server.requests().empty());  // Cancel sends nothing
}

TEST_F(FrmErrorsTest, SecondReportInARowOverwritesTheFirst) {
  auto& dialog = report(13, 47, "Type mismatch");
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return dialog.lblErrorLocation.Caption() == "Error Location: 47"; }));
  // The dialog is still up from the first report, so the wait in report ends at once and only the
  // fields are checked here.
  report(-5, 51, "Invalid procedure call");
  EXPECT_EQ(dialog.ErrorNumber, -5);
  EXPECT_EQ(dialog.ErrorLocation, 51);
  EXPECT_EQ(dialog.ErrorDescription, "Invalid procedure call");

  // The labels follow the next time the dialog becomes active.
  dialog.Hide();
  settleFocus();
  dialog.Show();
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return dialog.lblErrorLocation.Caption() == "Error Location: 51"; }));
  EXPECT_EQ(dialog.lblErrorNumber.Caption(), "Error Number: -5");
  EXPECT_EQ(dialog.lblErrorDescription.Caption(), "Error Description: Invalid procedure call");
}

TEST_F(FrmErrorsTest, SendsThePlainReport) {
  send(-13, 47, "Overflow");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The target is compared undecoded, which also fixes the order of the fields and expects the
  // minus sign unescaped.
  EXPECT_EQ(
      requests[0].target,
      kReportPath +
          "?application=Pixorra105&errorlocation=47&errornumber=-13&errordescription=Overflow");
}

TEST_F(FrmErrorsTest, ServerReceivesTheDescriptionUnchanged) {
  // Holds characters with a meaning in a URL, a line break and a two-byte UTF-8 letter. If & went
  // out unescaped, the text would split at each one and the server would decode more than four
  // fields.
  const QString description =
      QString::fromUtf8("a&b=c#d+e%f g\r\nline two?x=1 & errornumber=0 \xC3\xBC");
  send(5, 36, description);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path(), kReportPath);
  const std::vector<std::pair<QString, QString>> expected = {
      {"application", "Pixorra105"},
      {"errorlocation", "36"},
      {"errornumber", "5"},
      {"errordescription", description},
  };
  EXPECT_EQ(decodedQuery(requests[0]), expected);
}

TEST_F(FrmErrorsTest, RetryAnswerSendsAtMostOneSecondReport) {
  LoopbackHttpServer other;
  const std::string otherBase = other.baseUrl();
  const std::string query =
      "?application=Pixorra105&errorlocation=52&errornumber=7&errordescription=Out%20of%20memory";
  // A second request needs RETRY| in capitals at the very start, then an http address. That
  // address replaces everything before the query: a base without a path gives the target /
  // followed by the same query. Spaces, tabs and line breaks at the end of the answer are dropped.
  const struct {
    std::string answer;
    std::string secondTarget;  // empty: no second request at all
  } cases[] = {
      {"RETRY|", ""},
      {"RETRY|" + otherBase + "/again.asp", "/again.asp" + query},
      {"RETRY|" + otherBase, "/" + query},
      // Server scripts end their answer with a line break.
      {"RETRY|" + otherBase + "/again.asp\r\n", "/again.asp" + query},
      {"RETRY|" + otherBase + "/again.asp \t\n\n", "/again.asp" + query},
      {"retry|" + otherBase + "/again.asp", ""},
      {"Retry|" + otherBase + "/again.asp", ""},
      {" RETRY|" + otherBase + "/again.asp", ""},
      {"OK", ""},
      {"RETRY|file:///etc/passwd", ""},
      {"RETRY|ftp://127.0.0.1:" + std::to_string(other.port()) + "/", ""},
      {"RETRY|gopher://127.0.0.1:" + std::to_string(other.port()) + "/", ""},
      {"RETRY|dict://127.0.0.1:" + std::to_string(other.port()) + "/", ""},
      {"RETRY|127.0.0.1:" + std::to_string(other.port()) + "/again.asp", ""},
  };
  // The second address answering RETRY| again must not start a third request.
  other.setDefaultResponse({.body = "RETRY|" + otherBase + "/third.asp"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    server.clearRequests();
    other.clearRequests();
    // Connections are compared with the count before the send, so an attempt that never became an
    // HTTP request, as with ftp or gopher, is noticed too.
    const size_t otherConnections = other.connectionCount();
    server.setResponse(kReportPath, {.body = c.answer});

    send(7, 52, "Out of memory");

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, kReportPath + query);
    const auto second = other.requests();
    if (c.secondTarget.empty()) {
      EXPECT_EQ(other.connectionCount(), otherConnections);
    } else {
      ASSERT_EQ(second.size(), 1u);
      EXPECT_EQ(second[0].target, c.secondTarget);
    }
  }
}

TEST_F(FrmErrorsTest, NoServerJustHides) {
  std::string closedBase;
  {
    // The server ends with this block, so the address copied out of it then has nothing listening
    // on it.
    LoopbackHttpServer gone;
    closedBase = gone.baseUrl();
  }
  pointSiteAt(closedBase);
  send(13, 47, "Type mismatch");
  for (QWidget* window : QApplication::topLevelWidgets()) EXPECT_FALSE(window->isVisible());
}

TEST_F(FrmErrorsTest, SilentServerHidesAfterBoundedTime) {
  server.setSilent(true);
  // TearDown does not clear this variable, so the test does. The checks inside send are EXPECTs,
  // so the clearing is reached after a failed one too.
  qputenv("PIXORRA_HTTP_TIMEOUT_MS", "300");
  send(13, 47, "Type mismatch");
  qunsetenv("PIXORRA_HTTP_TIMEOUT_MS");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
