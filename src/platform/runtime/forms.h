#pragma once
// The one owner of the program's windows: each form type has one
// application-wide instance, created on first use and dropped when unloaded.

#include <map>
#include <memory>
#include <typeindex>

#include "platform/runtime/form.h"

namespace platform {

class Forms {
 public:
  template <class F>
  static F& Get() {
    auto& slot = instances()[typeid(F)];
    if (!slot) slot = std::make_unique<F>();
    return static_cast<F&>(*slot);
  }
  template <class F>
  static bool Exists() {
    const auto it = instances().find(typeid(F));
    return it != instances().end() && it->second;
  }
  template <class F>
  static bool IsLoaded() {
    return Exists<F>() && Get<F>().IsLoaded();
  }
  // Makes the window of a form that keeps its window, with picture memory for
  // the whole screen, before the form's first use: that use then shows as
  // fast as the next. Nothing when the form exists.
  template <class F>
  static void PrepareKeptWindow() {
    if (Exists<F>()) return;
    F form;
    prepareKeptWindow(form);
  }
  static bool AnyLoaded();
  // Drops every form without running its handlers (the End statement, tests).
  static void DiscardAll();
  // When on (the running program, not tests), the program ends when its last
  // visible window is unloaded or hidden.
  static void SetEndWithLastWindow(bool on);

  // Called by Form::Unload: the instance is destroyed once control is back in
  // the event loop, and the program ends when no visible window is left.
  static void release(Form& form);
  // Called by Form::Hide: the program ends when no window is visible once
  // control is back in the event loop.
  static void hidden();

 private:
  static std::map<std::type_index, std::unique_ptr<Form>>& instances();
  static void prepareKeptWindow(Form& form);
  static void endIfNoWindowIsVisible();
};

}  // namespace platform
