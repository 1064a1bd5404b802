#include "app/start_application.h"
#include "platform/runtime/app.h"

int main(int argc, char** argv) {
  return platform::App::Run(argc, argv, basGeneral::StartApplication);
}
