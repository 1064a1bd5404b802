// The user's pictures folder, read from a scratch user-dirs.dirs.
#include "platform/desktop/user_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "testsupport/scratch_env.h"

namespace {

// A row gives the file's contents and the folder that must come back. Rows that expect "" are
// those where the entry is missing, cannot be used or names no existing folder.
struct Case {
  const char* what;
  const char* userDirs;       // nullptr: no file at all; "@" stands for the scratch home
  const char* expected;       // below the scratch home; "" is the home itself
  bool configHomeSet = true;  // else the file is ~/.config/user-dirs.dirs
};

TEST(UserPicturesFolder, IsTheNamedExistingFolderElseTheHomeFolder) {
  const Case cases[] = {
      {"below home", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder"},
      {"among others and comments",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_PICTURES_DIR=\"$HOME/My Pictures\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "My Pictures"},
      {"shell escapes", "XDG_PICTURES_DIR=\"$HOME/Say \\\"cheese\\\"\"\n", "Say \"cheese\""},
      {"absolute", "XDG_PICTURES_DIR=\"@/elsewhere/Shots\"\n", "elsewhere/Shots"},
      {"in the default config folder", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder", false},
      {"the last line counts",
       "XDG_PICTURES_DIR=\"$HOME/Music\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder"},
      {"no file", nullptr, ""},
      {"no entry", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", ""},
      {"a commented entry", "# XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", ""},
      {"a missing folder", "XDG_PICTURES_DIR=\"$HOME/Gone\"\n", ""},
      {"switched off", "XDG_PICTURES_DIR=\"$HOME/\"\n", ""},
      {"unquoted", "XDG_PICTURES_DIR=$HOME/Bilder\n", ""},
      {"relative", "XDG_PICTURES_DIR=\"Bilder\"\n", ""},
      {"not below home", "XDG_PICTURES_DIR=\"$HOMEBilder\"\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root for each row, so that no user-dirs.dirs or folder from the row before can answer
    // for this one.
    const QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString config = root.filePath(QStringLiteral("config"));
    // "Gone" is left out on purpose: its row needs a folder that does not exist. "Music" does
    // exist, so in the row with two entries the later line must win by its place, not because the
    // earlier folder is missing.
    for (const char* folder :
         {"Bilder", "My Pictures", "Music", "Desktop", "Say \"cheese\"", "elsewhere/Shots"}) {
      ASSERT_TRUE(QDir().mkpath(home + QLatin1Char('/') + QString::fromUtf8(folder)));
    }
    const QString folder = c.configHomeSet ? config : home + QStringLiteral("/.config");
    // A null text writes nothing, which differs from a file without the entry. The "@" is replaced
    // because an absolute path in the scratch folder is known only at run time.
    if (c.userDirs) {
      testsupport::writeFile(folder + QStringLiteral("/user-dirs.dirs"),
                             QByteArray(c.userDirs).replace('@', home.toUtf8()));
    }
    const testsupport::ScopedEnv homeVar("HOME", home.toUtf8());
    const testsupport::ScopedEnv configVar(
        "XDG_CONFIG_HOME", c.configHomeSet ? std::optional(config.toUtf8()) : std::nullopt);
    const QString expected = QString::fromUtf8(c.expected);
    // The fallback is the home path without a trailing slash, also for the entry "$HOME/".
    EXPECT_EQ(platform::UserPicturesFolder(),
              expected.isEmpty() ? home : home + QLatin1Char('/') + expected);
  }
}

// Save As asks for the folder on the main thread: a pipe or a device in the
// file's place must not hold it up.
TEST(UserPicturesFolder, IgnoresAUserDirsFileThatIsNoRegularFile) {
  const QTemporaryDir root;
  const QString home = root.filePath(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Bilder")));
  const QString config = root.filePath(QStringLiteral("config"));
  ASSERT_TRUE(QDir().mkpath(config));
  const QByteArray fifo = QFile::encodeName(config + QStringLiteral("/user-dirs.dirs"));
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. Code that simply opened the file would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
  const testsupport::ScopedEnv homeVar("HOME", home.toUtf8());
  const testsupport::ScopedEnv configVar("XDG_CONFIG_HOME", config.toUtf8());
  EXPECT_EQ(platform::UserPicturesFolder(), home);

  // Through a link to a device that never ends, too.
  ASSERT_TRUE(QFile::remove(QFile::decodeName(fifo)));
  // Reading /dev/zero to its end never finishes. The path itself is only a link here, so the kind
  // of file has to be judged by what the link leads to.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QFile::decodeName(fifo)));
  EXPECT_EQ(platform::UserPicturesFolder(), home);
}

}  // namespace
