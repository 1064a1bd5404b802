#pragma once
// The about box: icon, title, version, description, copyright line, OK and
// the System Info button that starts the desktop's system-information tool.

#include <QString>

#include "platform/desktop/registry.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"

class frmAbout : public platform::Form {
 public:
  frmAbout();

  static constexpr int kLocCmdSysInfo = 10;
  static constexpr int kLocCmdOK = 11;
  static constexpr int kLocFormLoad = 12;
  static constexpr int kLocStartSysInfo = 13;  // never reported: it has its own message
  static constexpr int kLocGetKeyValue = 14;

  // Where the registry keeps the system-information tool.
  static inline const QString kSysInfoPathKey =
      QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
  static inline const QString kSysInfoPathValue = QStringLiteral("PATH");
  static inline const QString kSysInfoFolderKey =
      QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
  static inline const QString kSysInfoFolderValue = QStringLiteral("MSINFO");
  static inline const QString kSysInfoFile = QStringLiteral("MSINFO32.EXE");

  void cmdOK_Click();
  void cmdSysInfo_Click();
  // Starts the system-information tool, or says it is unavailable.
  void StartSysInfo();
  // Reads the value SubKeyRef of KeyName below KeyRoot into KeyVal; true when read.
  bool GetKeyValue(platform::HKEY KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                   QString& KeyVal);

  // In tab order: OK comes first.
  platform::CommandButton cmdOK;
  platform::CommandButton cmdSysInfo;
  platform::PictureBox picIcon;
  platform::Label lblTitle;
  platform::Label lblVersion;
  platform::Label lblDescription;
  platform::FormLine Line1Shadow;     // the etched rule: grey line
  platform::FormLine Line1Highlight;  // and the white one below it
  platform::Label lblDisclaimer;

 protected:
  void Form_Load() override;
};
