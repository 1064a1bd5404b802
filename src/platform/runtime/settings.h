#pragma once
// The per-user settings store: $XDG_CONFIG_HOME/<app>/<app>.conf, INI syntax,
// one group per section.

#include <QString>

namespace platform {

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = {});
// Raises 75 when the store cannot be written.
void SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value);

}  // namespace platform
