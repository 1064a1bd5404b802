#include "app/start_application.h"

namespace basGeneral {
void StartApplication() {}
}  // namespace basGeneral
