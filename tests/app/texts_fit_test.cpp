// Every text of the program's windows fits the control made for it, at the
// desktop's usual DPI settings (Xft.dpi), and the main window's layout and
// every picture of the program follow the same scale, drawn from artwork of
// that size; the file dialog's columns use its width. The DPI is read when
// the toolkit starts, so each case runs this binary again on an X server of
// its own at that DPI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "app/frm_errors.h"
#include "app/frm_splash.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/common_dialog.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/widget_test_seam.h"
#include "support/frm_about.h"
#include "support/frm_new_release.h"
#include "testsupport/private_display.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"

using namespace platform;

namespace {

const char* const kDpiVariable = "PIXORRA_TEST_TEXTS_DPI";

// A label's text needs no more room than the label has.
void expectFits(const QLabel& label) {
  SCOPED_TRACE(label.objectName().toStdString() + ": " + label.text().toStdString());
  const QFontMetrics metrics(label.font());
  const QRect room = label.contentsRect();
  if (!label.wordWrap()) {
    EXPECT_LE(metrics.horizontalAdvance(label.text()), room.width());
    EXPECT_LE(metrics.height(), room.height());
    return;
  }
  for (const QString& word : label.text().split(QRegularExpression(QStringLiteral("\\s+"))))
    EXPECT_LE(metrics.horizontalAdvance(word), room.width()) << word.toStdString();
  // The lines as the label wraps them; the bottom of the last line's descent
  // may go where no letter of the text reaches.
  const int unusedDescent =
      metrics.descent() - std::max(0, metrics.tightBoundingRect(label.text()).bottom());
  EXPECT_LE(metrics.boundingRect(room, Qt::TextWordWrap, label.text()).height() - unusedDescent,
            room.height());
}

// A button's caption fits where the style draws it.
void expectFits(QPushButton& button) {
  SCOPED_TRACE(button.objectName().toStdString() + ": " + button.text().toStdString());
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const QRect room =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  const QFontMetrics metrics(button.font());
  EXPECT_LE(metrics.horizontalAdvance(QString(button.text()).remove(QLatin1Char('&'))),
            room.width());
  EXPECT_LE(metrics.height(), room.height());
}

void expectTextsFit(Form& form) {
  SCOPED_TRACE(form.Caption().toStdString());
  for (QLabel* label : form.window().findChildren<QLabel*>()) expectFits(*label);
  for (QPushButton* button : form.window().findChildren<QPushButton*>()) expectFits(*button);
}

// The checks, in the process that runs at the case's DPI.
void checkWindowsAt(int dpi) {
  ASSERT_EQ(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), dpi);
  const double perPixel = Screen::TwipsPerPixelY();

  auto& errors = Forms::Get<frmErrors>();
  errors.ErrorNumber = -2147221504;
  errors.ErrorLocation = 32;
  errors.ErrorDescription = QStringLiteral("Type mismatch Position: 1");
  errors.Show();
  testsupport::pumpEvents(100);
  expectTextsFit(errors);

  auto& about = Forms::Get<frmAbout>();
  about.Show();
  expectTextsFit(about);

  auto& notice = Forms::Get<frmNewRelease>();
  notice.Show();
  expectTextsFit(notice);

  auto& splash = Forms::Get<frmSplash>();
  splash.Load();
  splash.tmrInitializeApp.SetEnabled(false);
  expectTextsFit(splash);
  splash.lblStatus.SetCaption(QStringLiteral("Checking for newer version"));
  expectTextsFit(splash);

  // The toolbar's pictures scale with the toolbar, and the viewport fills
  // the window below it: no band of the window's face under or beside it.
  auto& main = Forms::Get<frmScreenCapture>();
  main.Show();
  testsupport::pumpEvents(200);
  const auto* toolbar = static_cast<const QToolBar*>(main.Toolbar1.widget());
  EXPECT_EQ(toolbar->iconSize().width(), std::lround(32 * 15 / perPixel));
  const QWidget* viewport = main.Picture1.widget();
  const QWidget* client = viewport->parentWidget();
  EXPECT_LE(viewport->geometry().bottom(), client->height() - 1);
  EXPECT_GE(viewport->geometry().bottom(), client->height() - 2) << "a band under the viewport";
  EXPECT_LE(viewport->geometry().right(), client->width() - 1);
  EXPECT_GE(viewport->geometry().right(), client->width() - 2) << "a band beside the viewport";

  Forms::DiscardAll();
  testsupport::pumpEvents(50);
}

// Runs the current test again in a process of its own on an X server at
// the DPI; the checks run there, where the variable names the DPI.
void runAtDpi(int dpi) {
  testsupport::PrivateDisplay x({QStringLiteral("1920x1080x24")});
  ASSERT_TRUE(x.running());
  const testsupport::XConnection own(x.display());  // keeps the server's resources
  QTemporaryFile resources;
  ASSERT_TRUE(resources.open());
  resources.write(QByteArray("Xft.dpi: ") + QByteArray::number(dpi) + '\n');
  resources.flush();
  ASSERT_TRUE(x.run(QStringLiteral("xrdb"),
                    {QStringLiteral("-nocpp"), QStringLiteral("-merge"), resources.fileName()}));

  QProcess self;
  QProcessEnvironment env = x.environment();
  env.insert(QStringLiteral("PIXORRA_TEST_SHARED_DISPLAY"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
  env.insert(QString::fromLatin1(kDpiVariable), QString::number(dpi));
  self.setProcessEnvironment(env);
  self.setProcessChannelMode(QProcess::ForwardedChannels);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  self.start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  ASSERT_TRUE(self.waitForFinished(60000));
  EXPECT_EQ(self.exitCode(), 0) << "the run at " << dpi << " DPI failed (its output is above)";
}

// True in the process that runs at the DPI; false (the case skipped) in a
// process at another DPI's.
bool inRunAt(int dpi) { return qEnvironmentVariableIntValue(kDpiVariable) == dpi; }

class TextsFit : public ::testing::TestWithParam<int> {};

TEST_P(TextsFit, InEveryWindow) {
  const int dpi = GetParam();
  if (!qEnvironmentVariableIsSet(kDpiVariable)) return runAtDpi(dpi);
  if (!inRunAt(dpi)) GTEST_SKIP() << "another DPI's run";
  checkWindowsAt(dpi);
}

INSTANTIATE_TEST_SUITE_P(Dpi, TextsFit, ::testing::Values(96, 144, 192),
                         [](const auto& info) { return std::to_string(info.param); });

// ---- pictures -------------------------------------------------------------

// The size every picture is shown at, at a DPI: the twips scale (15 twips per
// pixel at 96 DPI, 10 at 144, 8 at 192) of its design size.
struct PictureSizes {
  int dpi;
  int toolbar;      // the toolbar's pictures, 32 at the design size
  QSize splash;     // the splash artwork and window, 450 x 250
  int aboutIcon;    // the about box's icon, 48
  int messageIcon;  // a message box's icon, 32
};

void PrintTo(const PictureSizes& sizes, std::ostream* out) { *out << sizes.dpi << " DPI"; }

const PictureSizes kPictureSizes[] = {
    {96, 32, {450, 250}, 48, 32},
    {144, 48, {675, 375}, 72, 48},
    {192, 60, {844, 469}, 90, 60},
};

QImage premultiplied(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The artwork file drawn at `size`: the design-size file itself, or the
// one drawn for a larger scale beside it.
QImage artworkAt(const QString& resource, QSize size, QSize design) {
  if (size == design) return premultiplied(QImage(resource));
  const qsizetype dot = resource.lastIndexOf(QLatin1Char('.'));
  return premultiplied(QImage(resource.left(dot) +
                              QStringLiteral("-%1x%2").arg(size.width()).arg(size.height()) +
                              resource.mid(dot)));
}

// The shown picture is the artwork drawn at its size, pixel for pixel: not
// a smaller one blown up.
void expectArtwork(const QImage& shown, const QString& resource, QSize size, QSize design) {
  SCOPED_TRACE(resource.toStdString());
  ASSERT_EQ(shown.size(), size);
  const QImage drawn = artworkAt(resource, size, design);
  ASSERT_FALSE(drawn.isNull()) << "no artwork at " << size.width() << " x " << size.height();
  EXPECT_TRUE(premultiplied(shown) == drawn) << "not the artwork drawn at this size";
}

void expectToolbarPictures(const PictureSizes& sizes) {
  static const std::pair<const char*, const char*> kPictures[] = {{"SaveIt", "save"},
                                                                  {"Open", "open"},
                                                                  {"Exit", "exit"},
                                                                  {"Capture1", "capture-area"},
                                                                  {"Capture2", "capture-full"},
                                                                  {"Print", "print"},
                                                                  {"Copy", "copy"},
                                                                  {"Crop", "crop"},
                                                                  {"Help", "help"},
                                                                  {"About", "about"},
                                                                  {"Annotate", "annotate"}};
  auto& main = Forms::Get<frmScreenCapture>();
  main.Show();
  testsupport::pumpEvents(100);
  const auto* toolbar = static_cast<const QToolBar*>(main.Toolbar1.widget());
  const QSize side(sizes.toolbar, sizes.toolbar);
  for (const auto& [key, name] : kPictures) {
    SCOPED_TRACE(key);
    QAction* action = toolbar->findChild<QAction*>(QString::fromLatin1(key));
    ASSERT_TRUE(action);
    const QIcon icon = action->icon();
    if (!icon.name().isEmpty()) continue;  // the desktop's theme draws this one
    const auto* button = qobject_cast<const QToolButton*>(toolbar->widgetForAction(action));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->iconSize(), side);
    expectArtwork(icon.pixmap(side).toImage(), QStringLiteral(":/toolbar/%1.png").arg(name), side,
                  QSize(32, 32));
  }
}

void expectSplashPicture(const PictureSizes& sizes) {
  auto& splash = Forms::Get<frmSplash>();
  splash.Load();
  splash.tmrInitializeApp.SetEnabled(false);
  expectArtwork(splash.GetPicture().data()->image, QStringLiteral(":/splash.jpg"), sizes.splash,
                QSize(450, 250));
  // The window is the artwork's size from edge to edge, and its status line
  // lies inside it.
  EXPECT_EQ(std::lround(splash.Width() / Screen::TwipsPerPixelX()), sizes.splash.width());
  EXPECT_EQ(std::lround(splash.Height() / Screen::TwipsPerPixelY()), sizes.splash.height());
  const QWidget* status = splash.lblStatus.widget();
  EXPECT_LE(status->geometry().bottom(), status->parentWidget()->height() - 1);
  EXPECT_LE(status->geometry().right(), status->parentWidget()->width() - 1);
}

void expectAboutIcon(const PictureSizes& sizes) {
  auto& about = Forms::Get<frmAbout>();
  about.Show();
  const QSize side(sizes.aboutIcon, sizes.aboutIcon);
  expectArtwork(about.picIcon.GetPicture().data()->image, QStringLiteral(":/icons/pixorra.png"),
                side, QSize(48, 48));
  EXPECT_EQ(about.picIcon.widget()->size(), side);
}

// The icon of a message box of each style the program shows; at the design
// size the toolkit's own, as ever.
void expectMessageIcons(const PictureSizes& sizes) {
  struct Style {
    int style;
    QString artwork;
    QStyle::StandardPixmap toolkits;
  };
  const Style styles[] = {{MsgBoxStyle::Information, QStringLiteral(":/msgbox/information.png"),
                           QStyle::SP_MessageBoxInformation},
                          {MsgBoxStyle::Exclamation, QStringLiteral(":/msgbox/warning.png"),
                           QStyle::SP_MessageBoxWarning}};
  const QSize side(sizes.messageIcon, sizes.messageIcon);
  for (const Style& style : styles) {
    SCOPED_TRACE(style.artwork.toStdString());
    QImage shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      shown = box->iconPixmap().toImage();
      box->accept();
    });
    answer.start(20);
    MsgBox(QStringLiteral("A message"), style.style, QString());
    ASSERT_FALSE(shown.isNull());
    if (side == QSize(32, 32)) {
      EXPECT_TRUE(premultiplied(shown) ==
                  premultiplied(
                      QApplication::style()->standardIcon(style.toolkits).pixmap(side).toImage()));
    } else {
      expectArtwork(shown, style.artwork, side, QSize(32, 32));
    }
  }
}

// Qt's own file dialog: the names take the room the other columns leave, and
// neither a name nor a sidebar entry is cut short while there is room.
void expectFileDialogUsesItsWidth() {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QStringList names{QStringLiteral("clip_after_exit.jpg"),
                          QStringLiteral("clip_after_exit_of_the_program.jpg")};
  for (const QString& name : names) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  CommonDialog cd;
  cd.Filter = QStringLiteral("JPEG Files(*.jpg)|*.jpg");
  cd.InitDir = folder.path();
  bool checked = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || checked) return;
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    if (!view || !sidebar || view->model()->rowCount(view->rootIndex()) < names.size()) return;
    checked = true;
    const QHeaderView* header = view->header();
    const QAbstractItemView* rows = view;  // the widths its rows need
    EXPECT_GE(header->length(), view->viewport()->width() - 1) << "room left beside the columns";
    EXPECT_LE(rows->sizeHintForColumn(0), header->sectionSize(0)) << "a name cut short";
    for (int column = 1; column < header->count(); ++column)
      EXPECT_LE(rows->sizeHintForColumn(column), header->sectionSize(column)) << column;
    EXPECT_LE(sidebar->sizeHintForColumn(0), sidebar->viewport()->width())
        << "a sidebar entry cut short";
    dialog->reject();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  look.start(20);
  guard.start(20000);
  cd.ShowOpen();
  EXPECT_TRUE(checked) << "the dialog never showed the folder";
}

class PicturesFollowTheScale : public ::testing::TestWithParam<PictureSizes> {};

TEST_P(PicturesFollowTheScale, DrawnAtTheirSize) {
  const PictureSizes& sizes = GetParam();
  if (!qEnvironmentVariableIsSet(kDpiVariable)) return runAtDpi(sizes.dpi);
  if (!inRunAt(sizes.dpi)) GTEST_SKIP() << "another DPI's run";
  ASSERT_EQ(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), sizes.dpi);
  expectToolbarPictures(sizes);
  expectSplashPicture(sizes);
  expectAboutIcon(sizes);
  expectMessageIcons(sizes);
  expectFileDialogUsesItsWidth();
  Forms::DiscardAll();
  testsupport::pumpEvents(50);
}

INSTANTIATE_TEST_SUITE_P(Dpi, PicturesFollowTheScale, ::testing::ValuesIn(kPictureSizes),
                         [](const auto& info) { return std::to_string(info.param.dpi); });

}  // namespace
