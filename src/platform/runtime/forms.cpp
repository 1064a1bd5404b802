#include "platform/runtime/forms.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QPainter>
#include <QScreen>
#include <functional>

#include "platform/runtime/controls.h"
#include "platform/runtime/detail/form_window.h"

namespace platform {
namespace {
bool endWithLastWindow = false;

// Keeps an unloaded form alive until control is back in the event loop that
// unloaded it: its handler may still be running (deferred deletion honours
// nested loops such as DoEvents).
class FormGrave : public QObject {
 public:
  explicit FormGrave(std::unique_ptr<Form> form) : form_(std::move(form)) {}

 private:
  std::unique_ptr<Form> form_;
};

// Runs its action once control is back in the event loop that made it, past
// nested loops such as DoEvents (deferred deletion waits for that loop).
class WhenBackInEventLoop : public QObject {
 public:
  explicit WhenBackInEventLoop(std::function<void()> action) : action_(std::move(action)) {}
  ~WhenBackInEventLoop() override { action_(); }

 private:
  std::function<void()> action_;
};
}  // namespace

// The window's backing store is made the screen's size and written once:
// the toolkit keeps its shared memory when the window later takes that size
// (or one that fits), so the first showing meets pages already there.
void Forms::prepareKeptWindow(Form& form) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!form.Design().keepWindow || !screen) return;
  FormWindow& window = form.window();
  window.winId();
  QBackingStore* store = window.backingStore();
  if (!store) return;
  const QRect area(QPoint(), screen->geometry().size());
  store->resize(area.size());
  store->beginPaint(area);
  if (QPaintDevice* device = store->paintDevice()) QPainter(device).fillRect(area, Qt::black);
  store->endPaint();
}

// Never destroyed by the exit handlers: when the display goes away Qt ends the
// process with exit(), and a window destroyed after that crashes it. The
// running program discards its windows while the application still lives.
std::map<std::type_index, std::unique_ptr<Form>>& Forms::instances() {
  static auto* forms = new std::map<std::type_index, std::unique_ptr<Form>>;
  return *forms;
}

bool Forms::AnyLoaded() {
  for (const auto& [type, form] : instances())
    if (form && form->IsLoaded()) return true;
  return false;
}

void Forms::DiscardAll() {
  for (auto& [type, form] : instances()) {
    if (!form) continue;
    form->retire();
    (new FormGrave(std::move(form)))->deleteLater();
  }
  instances().clear();
  FormWindow::dropKept();
}

void Forms::SetEndWithLastWindow(bool on) { endWithLastWindow = on; }

void Forms::release(Form& form) {
  for (auto& [type, slot] : instances()) {
    if (slot.get() != &form) continue;
    form.retire();
    (new FormGrave(std::move(slot)))->deleteLater();
    break;
  }
  endIfNoWindowIsVisible();
}

void Forms::hidden() {
  // A handler may hide a window for a moment (the main window while the
  // screen is captured) and show it or another one again before it returns.
  if (endWithLastWindow) (new WhenBackInEventLoop(&Forms::endIfNoWindowIsVisible))->deleteLater();
}

void Forms::endIfNoWindowIsVisible() {
  if (!endWithLastWindow) return;
  // The program ends with its last visible window; windows that are loaded
  // but hidden (the error dialog) go with it.
  for (const auto& [type, slot] : instances())
    if (slot && slot->IsLoaded() && slot->Visible()) return;
  DiscardAll();
  QCoreApplication::exit(0);
}

}  // namespace platform
