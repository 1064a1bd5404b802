/*
 * Reads and writes per-user settings as text, each call opening a QSettings store of its own for
 * the application.
 */
#include "platform/runtime/settings.h"

#include <QSettings>

#include "platform/core/errors.h"

namespace platform {
namespace {
QString settingKey(const QString& section, const QString& key) {
  // QSettings takes what stands before the first slash as the group, so "Main" and "Left" become
  // Left under [Main].
  return section + QLatin1Char('/') + key;
}
}  // namespace

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue) {
  const QSettings store(QSettings::NativeFormat, QSettings::UserScope, appName, appName);
  return store.value(settingKey(section, key), defaultValue).toString();
}

void SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, appName, appName);
  store.setValue(settingKey(section, key), value);
  // setValue() changes only the copy in memory; the sync writes it out, so that status() can tell
  // of a failure.
  store.sync();
  if (store.status() != QSettings::NoError)
    raise(err::kPathFileAccess,
          ErrorText(err::kPathFileAccess) + QStringLiteral(": cannot write ") + store.fileName());
}

}  // namespace platform
