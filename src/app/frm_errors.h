#pragma once
// The error dialog: shows a trapped run-time error and offers to send it to
// the maker's web site. One instance for the program; it hides, never unloads,
// so the last report's fields live on.

#include <QString>
#include <cstdint>

#include "platform/net/inet.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"

class frmErrors : public platform::Form {
 public:
  static constexpr int kLocCmdCancelClick = 19;
  static constexpr int kLocCmdSendErrorClick = 20;  // never reported: sending ignores failures
  static constexpr int kLocFormActivate = 21;
  static constexpr int kLocFormGotFocus = 22;

  frmErrors();

  int32_t ErrorNumber = 0;
  int32_t ErrorLocation = 0;
  QString ErrorDescription;

  void cmdSendError_Click();
  void cmdCancel_Click();

  // The report's query, from "?application=" on, each value percent-encoded.
  QString ReportQuery() const;

  // In tab order.
  platform::Label Label1;
  platform::Label lblErrorLocation;
  platform::Label lblErrorNumber;
  platform::Label lblErrorDescription;
  platform::CommandButton cmdSendError;
  platform::CommandButton cmdCancel;
  platform::Inet Inet1;

 protected:
  void Form_Activate() override;
  void Form_GotFocus() override;

 private:
  void RefreshLabels();
};

// Makes frmErrors the place where every trapped error is reported.
void installErrorDialog();
