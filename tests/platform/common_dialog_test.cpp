// The common file dialog as the user sees it: a real QFileDialog, answered
// from inside the process.
#include "platform/runtime/common_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "testsupport/waits.h"

namespace {

using platform::CommonDialog;

// Shows the dialog and hands it to `act` once it is up; act must accept or
// reject it. A dialog that does not close is rejected after half a minute so
// that a fault fails the test instead of hanging it.
void runDialog(CommonDialog& cd, bool save, const std::function<void(QFileDialog&)>& act) {
  bool acted = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || acted) return;
    acted = true;
    act(*dialog);
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    while (QWidget* modal = QApplication::activeModalWidget()) {
      ADD_FAILURE() << "a dialog stayed open: " << modal->metaObject()->className();
      modal->close();
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    }
  });
  poll.start();
  guard.start(testsupport::scaledMs(30000));
  if (save) {
    cd.ShowSave();
  } else {
    cd.ShowOpen();
  }
  EXPECT_TRUE(acted);
}

// The detail view has listed its folder and knows every entry's details
// (size, type, date).
bool listedAndDescribed(const QTreeView& view) {
  const QAbstractItemModel& model = *view.model();
  const QModelIndex root = view.rootIndex();
  const int rows = model.rowCount(root);
  for (int row = 0; row < rows; ++row) {
    if (model.index(row, 3, root).data().toString().isEmpty()) return false;
  }
  return rows > 0;
}

// Types a name into the dialog's name field, as the user does.
void typeName(QFileDialog& dialog, const QString& name) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
}

TEST(CommonDialog, ClassicFiltersBecomeQtNameFilters) {
  struct Case {
    QString filter;
    int index;
    QStringList shown;
  };
  const Case cases[] = {
      {QStringLiteral("JPEG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp"),
       1,
       {QStringLiteral("JPEG Files (*.jpg)"), QStringLiteral("Bitmap Files (*.bmp)")}},
      {QStringLiteral("GIF Files (*.gif)|*.gif|JPEG Files(*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp"),
       2,
       {QStringLiteral("GIF Files (*.gif)"), QStringLiteral("JPEG Files(*.jpg)"),
        QStringLiteral("Bitmap Files (*.bmp)")}},
      {QStringLiteral("Pictures|*.bmp;*.gif|Everything (*.bmp)|*"),
       2,
       {QStringLiteral("Pictures (*.bmp *.gif)"), QStringLiteral("Everything (*.bmp) (*)")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.toStdString());
    CommonDialog cd;
    cd.Filter = c.filter;
    cd.FilterIndex = c.index;
    runDialog(cd, true, [&](QFileDialog& dialog) {
      EXPECT_EQ(dialog.nameFilters(), c.shown);
      EXPECT_EQ(dialog.selectedNameFilter(), c.shown[c.index - 1]);
      dialog.reject();
    });
    EXPECT_TRUE(cd.FileName.isEmpty());
    EXPECT_EQ(cd.FilterIndex, c.index);
  }
}

TEST(CommonDialog, KeepsItsSettingsAndStartsWhereTheyPoint) {
  QTemporaryDir dir;
  CommonDialog cd;
  cd.Filter = QStringLiteral("JPEG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp");

  // A drive path does not exist here: the dialog starts where Qt starts it,
  // and the setting stays as it was set.
  // (Qt's own start is the folder a dialog of this process last visited, else
  // the current one: a dialog of Qt's own, made now, says which.)
  const QString qtStart = QFileDialog().directory().absolutePath();
  cd.InitDir = QStringLiteral("c:\\aaaaaa");
  runDialog(cd, false, [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.directory().absolutePath(), qtStart);
    dialog.reject();
  });
  EXPECT_EQ(cd.InitDir, QStringLiteral("c:\\aaaaaa"));

  cd.InitDir = dir.path();
  runDialog(cd, true, [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.directory().absolutePath(), QDir(dir.path()).absolutePath());
    dialog.selectNameFilter(QStringLiteral("Bitmap Files (*.bmp)"));
    typeName(dialog, QStringLiteral("picked"));    // no extension is added
    QMetaObject::invokeMethod(&dialog, "accept");  // as the Save button does
  });
  EXPECT_EQ(cd.FileName, dir.filePath(QStringLiteral("picked")));
  EXPECT_EQ(cd.FilterIndex, 2);

  // The last name is filled in the next time, and a cancel empties it.
  runDialog(cd, true, [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.selectedFiles().value(0), dir.filePath(QStringLiteral("picked")));
    dialog.reject();
  });
  EXPECT_TRUE(cd.FileName.isEmpty());
  EXPECT_EQ(cd.InitDir, dir.path());
}

TEST(CommonDialog, SavingOverAFileAsksNothingOfItsOwn) {
  QTemporaryDir dir;
  const QString existing = dir.filePath(QStringLiteral("shot.bmp"));
  QFile file(existing);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  CommonDialog cd;
  cd.Filter = QStringLiteral("Bitmap Files (*.bmp)|*.bmp");
  cd.Flags = 4;
  runDialog(cd, true, [&](QFileDialog& dialog) {
    typeName(dialog, existing);
    QMetaObject::invokeMethod(&dialog, "accept");  // as the Save button does
  });
  EXPECT_EQ(cd.FileName, existing);
}

// A folder of special files is listed without reading any of them: the
// kernel's message log answers a read only when a message arrives, and a
// named pipe only when someone writes.
TEST(CommonDialog, SpecialFilesNeverBlockTheDialog) {
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::link(QStringLiteral("/proc/kmsg"), dir.filePath(QStringLiteral("messages"))));
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
  for (const QString& folder : {dir.path(), QStringLiteral("/proc"), QStringLiteral("/dev")}) {
    SCOPED_TRACE(folder.toStdString());
    CommonDialog cd;
    cd.Filter = QStringLiteral("Bitmap Files (*.bmp)|*.bmp|All|*");
    cd.FilterIndex = 2;
    cd.InitDir = folder;
    ::alarm(60);  // a blocked GUI thread ends the test binary instead of hanging it
    runDialog(cd, true, [](QFileDialog& dialog) {
      const auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(testsupport::waitFor([&] { return listedAndDescribed(*view); }, 20000))
          << "the folder was never listed with its entries described";
      dialog.reject();
    });
    ::alarm(0);
  }
}

// The detail columns show their texts whole: no "238…KiB" for a size.
TEST(CommonDialog, ItsColumnsCanBeRead) {
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("screen shot of the whole desktop.jpg")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(243'000, 'x'));
  file.close();
  CommonDialog cd;
  cd.Filter = QStringLiteral("JPEG Files (*.jpg)|*.jpg");
  cd.InitDir = dir.path();
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    runDialog(cd, save, [&](QFileDialog& dialog) {
      auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
      ASSERT_NE(view, nullptr);
      ASSERT_TRUE(view->isVisible()) << "the detail view is the dialog's own choice";
      ASSERT_TRUE(testsupport::waitFor([&] { return listedAndDescribed(*view); }));
      ASSERT_EQ(view->model()->rowCount(view->rootIndex()), 1);
      for (int column = 1; column < view->header()->count(); ++column) {
        SCOPED_TRACE(view->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        EXPECT_GE(view->columnWidth(column),
                  static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column));
        EXPECT_GE(view->columnWidth(column), view->header()->sectionSizeHint(column));
      }
      EXPECT_TRUE(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
      dialog.reject();
    });
  }
}

TEST(CommonDialog, TheResponderSeesTheSettings) {
  CommonDialog cd;
  cd.Filter = QStringLiteral("A|*.a");
  cd.FilterIndex = 1;
  cd.Flags = 0x80000;
  cd.InitDir = QStringLiteral("c:\\aaaaaa");
  cd.FileName = QStringLiteral("/old/name");
  platform::FileDialogCall seen{};
  platform::setFileDialogResponder([&](const platform::FileDialogCall& call) {
    seen = call;
    return QStringLiteral("/new/name");
  });
  cd.ShowOpen();
  platform::setFileDialogResponder({});
  EXPECT_FALSE(seen.save);
  EXPECT_EQ(seen.filter, QStringLiteral("A|*.a"));
  EXPECT_EQ(seen.flags, 0x80000);
  EXPECT_EQ(seen.initDir, QStringLiteral("c:\\aaaaaa"));
  EXPECT_EQ(seen.fileName, QStringLiteral("/old/name"));
  EXPECT_EQ(cd.FileName, QStringLiteral("/new/name"));
}

}  // namespace
