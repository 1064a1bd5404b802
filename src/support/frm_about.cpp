#include "support/frm_about.h"

#include <QFileInfo>
#include <cstdint>

#include "platform/core/errors.h"
#include "platform/desktop/browser.h"
#include "platform/imaging/picture.h"
#include "platform/runtime/app.h"
#include "platform/runtime/msgbox.h"

using platform::Bounds;
using platform::RGB;

namespace {

platform::FormDesign design() {
  return platform::DialogDesign(QStringLiteral("About MyApp"), 5730, 3555);  // caption set at load
}

platform::PictureBox::Design iconDesign() {
  platform::PictureBox::Design d;
  d.border = false;
  d.autoSize = true;  // takes the icon's 48 x 48 pixels
  // The icon's transparent corners show the box: the dialog face of the
  // toolkit's default palette.
  d.backColor = RGB(0xEF, 0xEF, 0xEF);
  return d;
}

}  // namespace

// The two lines named Line1 form one engraved rule: the white one starts 15 units right of and
// below the grey one (105, 2460 against 90, 2445).
frmAbout::frmAbout()
    : platform::Form(design()),
      cmdOK(*this, QStringLiteral("cmdOK"), Bounds{4245, 2625, 1260, 345}, QStringLiteral("OK")),
      cmdSysInfo(*this, QStringLiteral("cmdSysInfo"), Bounds{4260, 3075, 1245, 345},
                 QStringLiteral("&System Info...")),
      picIcon(*this, QStringLiteral("picIcon"), Bounds{90, 240, 780, 780}, iconDesign()),
      lblTitle(*this, QStringLiteral("lblTitle"), Bounds{1050, 240, 4545, 480}, {},
               platform::FontDesign{QStringLiteral("MS Sans Serif"), 9.75, true}),
      lblVersion(*this, QStringLiteral("lblVersion"), Bounds{1050, 780, 3885, 225}),
      lblDescription(*this, QStringLiteral("lblDescription"), Bounds{1050, 1125, 3885, 1170},
                     QStringLiteral("Pixorra allows you to quickly and easily capture all or part "
                                    "of your desktop and save it to a file.")),
      Line1Shadow(*this, QStringLiteral("Line1"), 90, 2445, 5654, 2445, RGB(0x80, 0x80, 0x80)),
      Line1Highlight(*this, QStringLiteral("Line1"), 105, 2460, 5654, 2460, RGB(0xFF, 0xFF, 0xFF),
                     2),
      lblDisclaimer(*this, QStringLiteral("lblDisclaimer"), Bounds{255, 2625, 3870, 855},
                    QStringLiteral("Copyright \u00A9 2026 Tessavine Software. All rights "
                                   "reserved.")) {
  cmdOK.SetDefault(true);
  cmdOK.SetCancel(true);
  // The handlers capture this, so the form must stay at its address for as long as the buttons can
  // fire.
  cmdOK.Click = [this] { cmdOK_Click(); };
  cmdSysInfo.Click = [this] { cmdSysInfo_Click(); };

  // The icon is artwork built into the program; without it the box stays empty.
  const platform::Picture icon = platform::App::Icon();
  picIcon.SetPicture(icon);
  picIcon.SetVisible(icon.Handle() != 0);
}

void frmAbout::Form_Load() {
  platform::trap(kLocFormLoad, [this] {
    using platform::App::Major;
    using platform::App::Minor;
    using platform::App::Revision;
    SetCaption(QStringLiteral("About ") + platform::App::Title());
    // Each arg() fills the lowest-numbered placeholder left, so 2, 0 and 13 give "Version 2.0.13".
    lblVersion.SetCaption(QStringLiteral("Version %1.%2.%3").arg(Major).arg(Minor).arg(Revision));
    lblTitle.SetCaption(platform::App::Title());
  });
}

void frmAbout::cmdOK_Click() {
  platform::trap(kLocCmdOK, [this] { Unload(); });
}

void frmAbout::cmdSysInfo_Click() {
  platform::trap(kLocCmdSysInfo, [this] { StartSysInfo(); });
}

void frmAbout::StartSysInfo() {
  // Every failure here ends in the one message below, never in the error dialog.
  bool started = false;
  // started is set only by the last statement, so an early return or an error before it leaves it
  // false and leads to the message.
  platform::resumeNext([&] {
    QString SysInfoPath;
    // The first value is taken as the complete path. The second names only a folder, so
    // kSysInfoFile is appended and the result must be an existing file.
    if (!GetKeyValue(platform::HKEY_LOCAL_MACHINE, kSysInfoPathKey, kSysInfoPathValue,
                     SysInfoPath)) {
      if (!GetKeyValue(platform::HKEY_LOCAL_MACHINE, kSysInfoFolderKey, kSysInfoFolderValue,
                       SysInfoPath)) {
        return;
      }
      const QString candidate = SysInfoPath + QLatin1Char('/') + kSysInfoFile;
      if (!QFileInfo(candidate).isFile()) return;
      SysInfoPath = candidate;
    }
    started = platform::Shell(SysInfoPath);
  });
  if (!started) {
    platform::MsgBox(QStringLiteral("System Information Is Unavailable At This Time"),
                     platform::MsgBoxStyle::OKOnly, platform::App::Title());
  }
}

// Reads one value as text into KeyVal and returns true; when the key cannot be opened or the value
// not queried, KeyVal is emptied and the result is false.
bool frmAbout::GetKeyValue(platform::HKEY KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                           QString& KeyVal) {
  return platform::trapValue(kLocGetKeyValue, false, [&] {
    platform::HKEY hKey = 0;
    uint32_t KeyValType = 0;
    QByteArray tmpVal(1024, '\0');
    // Goes in as the capacity of tmpVal, so the two numbers must agree, and is read afterwards as
    // the length of the value.
    uint32_t KeyValSize = 1024;
    if (platform::RegOpenKeyEx(KeyRoot, KeyName, 0, platform::KEY_ALL_ACCESS, hKey) != 0 ||
        platform::RegQueryValueEx(hKey, SubKeyRef, KeyValType, tmpVal, KeyValSize) != 0) {
      KeyVal.clear();
      platform::RegCloseKey(hKey);
      return false;
    }
    // This check must precede the index below: KeyValSize is unsigned, and 0 - 1 would wrap to
    // 4294967295. The key is closed first because raising leaves the lambda.
    if (KeyValSize == 0) {
      // There is no last character to look at: the value cannot be read.
      platform::RegCloseKey(hKey);
      platform::raise(platform::err::kInvalidProcedureCall);
    }
    // A string's terminating zero is not part of the text.
    const bool zeroEnded = tmpVal.at(KeyValSize - 1) == '\0';
    // The cut is made for every type, so a number whose last byte is zero loses that byte too.
    tmpVal.truncate(zeroEnded ? KeyValSize - 1 : KeyValSize);

    switch (KeyValType) {
      case platform::REG_SZ:
        KeyVal = QString::fromUtf8(tmpVal);
        break;
      case platform::REG_DWORD: {
        uint32_t number = 0;
        // The lowest byte comes first, and bytes that were cut count as zero: 2C 01 00 00 arrives
        // as 2C 01 00 and gives 44 + 256 = 300.
        for (qsizetype i = 0; i < tmpVal.size() && i < 4; ++i) {
          number |= static_cast<uint32_t>(static_cast<uint8_t>(tmpVal.at(i))) << (8 * i);
        }
        KeyVal = QString::number(number);
        break;
      }
      default:
        break;  // other types leave the caller's text alone
    }
    platform::RegCloseKey(hKey);
    return true;
  });
}
