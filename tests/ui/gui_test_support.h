#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/port_text.h"
#include "session/session_inputs.h"
#include "settings/deploy_settings.h"
#include "settings/settings_file.h"
#include "tests/support/example_deploy.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

namespace ulvek::testing {

// The demo deployment values (deploy.example.ini).
const DeploySettings& ExampleDeploy();

// The place in the type list a connect names; -1 for none.
inline int TypeIndexOf(const ConnectRequest& request) {
  return request.type ? request.type->index : -1;
}

// Every test runs in a working folder of its own (conn.ini, download/ lie there) and starts in
// Chinese, as the program does.
class GuiTest : public ::testing::Test {
 protected:
  GuiTest();
  ~GuiTest() override;

  // Writes `text` as this test's conn.ini.
  void WriteConnIni(const std::string& text) const;
  std::string ConnIni() const;
  // A "Server" value of conn.ini, "<absent>" when the key is missing.
  std::string Setting(std::string_view key) const;
  SettingsFile Settings() const { return SettingsFile(work_ / "conn.ini"); }

  ScratchFolder work_;

 private:
  WorkingFolder inWork_;
};

// The child of `dialog` whose controlId property is `id`.
template <typename Widget>
Widget* Control(QWidget* dialog, int id) {
  for (Widget* widget : dialog->findChildren<Widget*>()) {
    const QVariant property = widget->property("controlId");
    if (property.isValid() && property.toInt() == id) {
      return widget;
    }
  }
  ADD_FAILURE() << "no control " << id;
  return nullptr;
}

// The controls of `dialog` in the order Tab visits them, as control ids.
std::vector<int> TabOrder(QWidget* dialog, QWidget* first);

// Processes events until `condition` holds; false after `timeout`.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Message boxes seen while armed: each is recorded and closed with OK as soon as it shows.
class MessageBoxCatcher {
 public:
  MessageBoxCatcher();
  ~MessageBoxCatcher();

  struct Box {
    QString title;
    QString text;
    QString button;  // the OK button's text
  };
  const std::vector<Box>& boxes() const { return boxes_; }

 private:
  void Check();
  std::vector<Box> boxes_;
  std::unique_ptr<QObject> timer_;
};

inline QString Q(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace ulvek::testing
