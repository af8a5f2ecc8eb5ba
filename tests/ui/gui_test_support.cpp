/*
 * Gives the dialog tests their own folder and starting language, access to conn.ini, a wait that
 * keeps Qt events running and a catcher for modal boxes. MessageBoxCatcher polls from a timer, so
 * it needs a running event loop: the box's own or the one WaitUntil drives. The g_language global
 * outlives a test, so GuiTest sets it to Chinese at both ends.
 */
#include "tests/ui/gui_test_support.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "settings/language.h"

namespace ulvek::testing {
const DeploySettings& ExampleDeploy() {
  static const DeploySettings settings = [] {
    try {
      return ExampleDeploySettings();
    } catch (const std::exception& error) {
      // Recorded once, in the test that first asks; later callers get the same default settings
      // without a further failure.
      ADD_FAILURE() << error.what();
      return DeploySettings{};
    }
  }();
  return settings;
}

GuiTest::GuiTest() : inWork_(work_.path()) { g_language = kChinese; }

GuiTest::~GuiTest() { g_language = kChinese; }

void GuiTest::WriteConnIni(const std::string& text) const {
  std::ofstream(work_ / "conn.ini", std::ios::binary) << text;
}

std::string GuiTest::ConnIni() const {
  std::ifstream in(work_ / "conn.ini", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string GuiTest::Setting(std::string_view key) const {
  return Settings().ReadText("Server", key, "<absent>");
}

std::vector<int> TabOrder(QWidget* dialog, QWidget* first) {
  std::vector<int> order;
  QWidget* widget = first;
  do {
    const QVariant id = widget->property("controlId");
    // Tests the focus policy, not the enabled state, so disabled controls are listed too.
    if (id.isValid() && (widget->focusPolicy() & Qt::TabFocus)) {
      order.push_back(id.toInt());
    }
    widget = widget->nextInFocusChain();
  } while (widget != nullptr && widget != first && widget != dialog);
  return order;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout.count());
  while (!condition()) {
    // The condition is tried before the deadline, so a zero timeout still checks it once.
    if (deadline.hasExpired()) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

MessageBoxCatcher::MessageBoxCatcher() {
  auto* timer = new QTimer;
  timer_.reset(timer);
  QObject::connect(timer, &QTimer::timeout, [this] { Check(); });
  timer->start(10);
}

MessageBoxCatcher::~MessageBoxCatcher() = default;

void MessageBoxCatcher::Check() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) {
    return;
  }
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  // Recorded before the click, which closes the box.
  boxes_.push_back({box->windowTitle(), box->text(), ok != nullptr ? ok->text() : QString()});
  if (ok != nullptr) {
    ok->click();
  } else {
    box->reject();
  }
}

}  // namespace ulvek::testing
