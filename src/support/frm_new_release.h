#pragma once
// The notice that a new version is out, with the text of the site's news page.

#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"

class frmNewRelease : public platform::Form {
 public:
  static constexpr int kLocCmd1Click = 23;
  static constexpr int kLocFormLoad = 24;

  frmNewRelease();

  void cmd1_Click();

  platform::TextBox txtNewVersion;
  platform::CommandButton cmd1;

 protected:
  void Form_Load() override;
};
