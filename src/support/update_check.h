#pragma once
// The start-up check for a newer version on the maker's web site.

#include "platform/net/inet.h"
#include "platform/runtime/controls.h"

// Asks the site for the latest version; when it names another version than
// this one, says so in a message box and opens frmNewRelease with the site's
// news. Shows its progress in lblStatus. Never reports an error: an offline
// machine just goes on starting.
void RunUpdateCheck(platform::Label& lblStatus, platform::Inet& inet);
