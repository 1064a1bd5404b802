// The common file dialog over QFileDialog. A "Description|pattern;pattern|..."
// filter becomes Qt's "Description (pattern pattern)" name filters.

#include "platform/runtime/common_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTreeView>

namespace platform {
namespace {

// Flags the dialog honours; the others have nothing to do under Qt.
constexpr int cdlOFNOverwritePrompt = 0x2;

FileDialogResponder& responderSlot() {
  static FileDialogResponder responder;
  return responder;
}

QStringList patternsOf(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
  return text.split(separators, Qt::SkipEmptyParts);
}

// A description that already ends in its own patterns in brackets, such as
// "JPEG Files (*.jpg)", is shown as it is; otherwise the patterns are added
// in the bracket Qt reads them from.
QString qtFilter(const QString& description, const QString& patterns) {
  const QStringList wanted = patternsOf(patterns);
  static const QRegularExpression trailing(QStringLiteral("\\(([^()]*)\\)\\s*$"));
  const QRegularExpressionMatch match = trailing.match(description);
  if (match.hasMatch() && patternsOf(match.captured(1)) == wanted) return description.trimmed();
  const QString shown =
      description.trimmed().isEmpty() ? wanted.join(QLatin1Char(' ')) : description.trimmed();
  return shown + QStringLiteral(" (") + wanted.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QStringList qtFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    filters << qtFilter(parts[i], parts[i + 1]);
  }
  return filters;
}

}  // namespace

void setFileDialogResponder(FileDialogResponder responder) {
  responderSlot() = std::move(responder);
}

namespace {

// Qt's own provider names a file's type from its first bytes, on the GUI
// thread: in /proc, /dev or beside a link to a device that read blocks for
// good. The name alone is enough for the dialog's type column.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QFileIconProvider::type(info);
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
  }
};

// Qt's dialog opens with its Name column 26 letters wide whatever its room,
// eliding long names beside empty space, and a sidebar that may cut its
// entries short. The Size, Type and Date columns take their texts' width and
// the names all the rest; the sidebar is as wide as its entries; the dialog
// takes most of the screen, so that the names have room.
void makeColumnsReadable(QFileDialog& dialog) {
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  if (auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar")))
    sidebar->setMinimumWidth(sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth());
  if (const QScreen* screen = dialog.screen()) {
    const QSize room = screen->availableGeometry().size() * 7 / 10;
    dialog.resize(room.expandedTo(dialog.minimumSizeHint()));
  }
}

QString showDialog(CommonDialog& cd, bool save,
                   const std::function<void(const QString&)>& nameChosen = {}) {
  if (responderSlot()) {
    const QString answer =
        responderSlot()({save, cd.Filter, cd.FilterIndex, cd.Flags, cd.InitDir, cd.FileName});
    if (nameChosen && !answer.isEmpty()) nameChosen(answer);
    return answer;
  }
  // The dialog is taken down once control is back in the event loop: its
  // folder model and the thread that reads the folder take long to go, and
  // the command should not wait for that to act on the answer. The provider
  // serves every dialog, so it outlives each of them.
  static NameOnlyIconProvider* const iconProvider = new NameOnlyIconProvider;
  auto* owned = new QFileDialog(QApplication::activeWindow());
  const auto dropLater = qScopeGuard([owned] {
    owned->hide();
    owned->deleteLater();
  });
  QFileDialog& dialog = *owned;
  // Qt's own dialog: the same on every desktop, and driven alike by tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(iconProvider);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save && !(cd.Flags & cdlOFNOverwritePrompt)) {
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  const QStringList filters = qtFilters(cd.Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (cd.FilterIndex >= 1 && cd.FilterIndex <= filters.size()) {
      dialog.selectNameFilter(filters[cd.FilterIndex - 1]);
    }
  }
  // A starting folder that does not exist here (a drive path, say) leaves
  // the dialog where Qt starts it.
  if (!cd.InitDir.isEmpty() && QFileInfo(cd.InitDir).isDir()) dialog.setDirectory(cd.InitDir);
  if (!cd.FileName.isEmpty()) dialog.selectFile(cd.FileName);
  makeColumnsReadable(dialog);
  if (nameChosen) {
    QObject::connect(
        &dialog, &QFileDialog::fileSelected, &dialog,
        [&nameChosen](const QString& name) { nameChosen(QDir::toNativeSeparators(name)); });
  }

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
  if (chosen >= 0) cd.FilterIndex = int(chosen) + 1;
  return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

}  // namespace

void CommonDialog::ShowOpen() { FileName = showDialog(*this, false); }

void CommonDialog::ShowSave(const std::function<void(const QString& name)>& chosen) {
  FileName = showDialog(*this, true, chosen);
}

}  // namespace platform
