#include "tests/ui/gui_test_support.h"

#include <spawn.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/language.h"

extern char** environ;

namespace ulvek::testing {
namespace {

std::filesystem::path ExampleDeployPath() {
  return std::filesystem::path(ULVEK_SOURCE_DIR) / "deploy.example.ini";
}

}  // namespace

const DeploySettings& ExampleDeploy() {
  static const DeploySettings settings = [] {
    DeployLoadResult loaded = LoadDeploySettings(ExampleDeployPath());
    if (!loaded.settings) {
      ADD_FAILURE() << loaded.error;
      return DeploySettings{};
    }
    return *loaded.settings;
  }();
  return settings;
}

std::string ExampleOperatorPassword() {
  return SettingsFile(ExampleDeployPath()).ReadText("Demo", "operator_password", "");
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
    if (id.isValid() && (widget->focusPolicy() & Qt::TabFocus)) {
      order.push_back(id.toInt());
    }
    widget = widget->nextInFocusChain();
  } while (widget != nullptr && widget != first && widget != dialog);
  return order;
}

int RunProgram(const std::vector<std::string>& argv) {
  std::vector<std::string> copies = argv;
  std::vector<char*> arguments;
  for (std::string& argument : copies) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout.count());
  while (!condition()) {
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
  boxes_.push_back({box->windowTitle(), box->text()});
  box->button(QMessageBox::Ok)->click();
}

}  // namespace ulvek::testing
