// An error that escapes an event handler is dropped, and says so on a logging
// category that is off by default.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLoggingCategory>
#include <QStringList>

#include "platform/core/errors.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"
#include "platform/runtime/widget_test_seam.h"

using namespace platform;

namespace {

class Probe : public Form {
 public:
  Probe() : Form(DialogDesign(QStringLiteral("Probe"), 2400, 1200)) {
    // The member cmdFail is constructed before this body runs, so its handler can be assigned
    // here.
    cmdFail.Click = [] { platform::raise(err::kOverflow); };
  }
  CommandButton cmdFail{*this, QStringLiteral("cmdFail"), Bounds{120, 120, 1200, 360},
                        QStringLiteral("Fail")};
};

// The lines written to "pixorra.events" while it lives.
class EventLog {
 public:
  // A Qt message handler is a plain function pointer for the whole process and carries no object,
  // which is why the collected lines are static. Only one EventLog should live at a time, as they
  // would share the list.
  EventLog() { previous_ = qInstallMessageHandler(&EventLog::collect); }
  ~EventLog() {
    qInstallMessageHandler(previous_);
    lines().clear();
  }
  static QStringList& lines() {
    static QStringList collected;
    return collected;
  }

 private:
  static void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // A message may come without a category, so the pointer is tested first. Messages of other
    // categories are swallowed while the log is installed.
    if (context.category && QLatin1String(context.category) == QLatin1String("pixorra.events"))
      lines() << message;
  }
  QtMessageHandler previous_;
};

// click() runs the handler before it returns, so the outcome can be checked right after this call.
void clickFail(Probe& probe) { static_cast<QAbstractButton*>(probe.cmdFail.widget())->click(); }

TEST(EventDispatch, ADroppedErrorIsLoggedOnlyWhenTheCategoryIsOn) {
  Probe probe;
  const EventLog log;
  clickFail(probe);
  EXPECT_TRUE(EventLog::lines().isEmpty()) << "the category is off by default";

  QLoggingCategory::setFilterRules(QStringLiteral("pixorra.events.debug=true"));
  clickFail(probe);
  QLoggingCategory::setFilterRules(QString());
  // Exactly one line: the first click, made with the category off, must not show up later.
  ASSERT_EQ(EventLog::lines().size(), 1);
  EXPECT_TRUE(EventLog::lines()[0].contains(QStringLiteral("6 Overflow")))
      << EventLog::lines()[0].toStdString();
}

}  // namespace
