#pragma once
// The splash window: the artwork for one second, then the start-up step.

#include "platform/net/inet.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"

class frmSplash : public platform::Form {
 public:
  static constexpr int kLocFormLoad = 30;
  static constexpr int kLocInitializeAppTimer = 32;

  frmSplash();

  platform::Label lblStatus;
  platform::Timer tmrInitializeApp;
  platform::Inet Inet1;  // used only by the update check

 protected:
  void Form_Load() override;

 private:
  void tmrInitializeApp_Timer();
};
