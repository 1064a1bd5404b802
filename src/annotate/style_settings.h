#pragma once
// The marks' colour, width and looks, remembered between runs in the
// settings store (section "Annotate").

#include <QString>

#include "annotate/marks.h"

namespace annotate {

// A stored value that cannot be read keeps the default.
Style LoadStyle();
// Raises 75 when the store cannot be written.
void SaveStyle(const Style& style);

QString LookName(RedactionLook look);

}  // namespace annotate
