#pragma once
// Test seam: the toolkit widgets behind forms and controls, for tests that
// press a button, read a tooltip or find a window's native id. Program code
// goes through form.h and controls.h alone.

#include "platform/runtime/detail/form_window.h"
