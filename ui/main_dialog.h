#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "firmware/unpacker.h"
#include "session/dispenser_session.h"
#include "settings/deploy_settings.h"
#include "settings/settings_file.h"

class QLabel;
class QPushButton;
class QTimer;

namespace Ui {
class MainDialog;
}

namespace ulvek {
class DialogFit;
class DialogFrontEnd;
class OperationLog;
}  // namespace ulvek

// The main dialog: the dispenser's address, port and type, the upgrade options, the local
// packages, the dynamic password and the operation log. It owns the dispenser session; the
// buttons only ask the session, which reports back through the dialog's front end.
class CUlvekFtpToolDlg : public QDialog {
 public:
  // Runs in the interface language g_language with the default local paths.
  explicit CUlvekFtpToolDlg(const ulvek::DeploySettings& deploy, QWidget* parent = nullptr);
  // The same with session options and an unpacker of the caller's choosing (the language is
  // always g_language).
  CUlvekFtpToolDlg(ulvek::SessionOptions options, std::unique_ptr<ulvek::Unpacker> unpacker,
                   QWidget* parent = nullptr);
  ~CUlvekFtpToolDlg() override;

  // Appends one line to the operation log. Safe from any thread.
  void AppendLog(const std::string& text);

  ulvek::DispenserSession& Session() { return *m_session; }
  // What the connect, activate and reset buttons would give the session at this moment.
  ulvek::ConnectRequest ConnectCommand() const;
  ulvek::Activation ActivateCommand() const;
  ulvek::ResetMode ResetModeChosen() const;

  // Exit (the button, Escape and the close box all come here): releases the session's worker
  // and closes the connection first, so that closing never waits on the network or the operator.
  void reject() override;

  // The size of the form: the dialog opens at it where the screen has room, smaller where not.
  QSize DesignSize() const { return designSize_; }

  void setVisible(bool visible) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Lets the controls follow the window's size, with the log taking up the difference.
  void SetUpFit();
  void OnInitDialog();
  void FillLists();
  void SetCaption();
  void ApplyEnglishTexts();
  void RestoreSettings();
  void RestoreDynamicPassword();
  void FillVersionList();
  void ConnectHandlers();

  void OnActivationTypeChange(int index);
  void OnResetTypeChange(int index);
  void OnDynamicPasswordChange();
  void OnUseDynamicPasswordClick();
  void OnConnect();
  void OnSendVersion();
  void OnActivate();
  void OnReset();
  void OnTimer();

  // Hands the session the operator's standing choices (dispenser type, reset mode).
  void TellChoices();
  void ShowUploadProgress(const std::string& name, std::uint64_t sent, std::uint64_t total);
  void ShowReplyWait(const ulvek::ReplyWait& wait);
  // Shows as much of the waiting status as its room holds at the window's present size.
  void FitWaitStatus();
  void OnStageChanged(ulvek::UpgradeStage from, ulvek::UpgradeStage to);
  void OnBusyChanged(bool busy);
  // A button that starts a dispenser operation was pressed: the four such buttons stay disabled
  // until the session reports the operation over, so that no press waits behind it.
  void BeginOperation();
  // Enables the connect, send-version, activate and reset buttons as far as their state allows.
  void UpdateActionButtons();
  void SetActionEnabled(QPushButton* button, bool enabled);

  std::unique_ptr<Ui::MainDialog> ui_;
  QSize designSize_;
  std::unique_ptr<ulvek::DialogFit> fit_;
  bool placedOnScreen_ = false;
  ulvek::SessionOptions options_;
  ulvek::SettingsFile settings_;
  ulvek::OperationLog* log_ = nullptr;
  QTimer* timer_ = nullptr;
  QLabel* waitStatus_ = nullptr;  // what the reply monitor waits for
  QString waitStatusText_;        // its whole text; empty when nothing is awaited
  bool exiting_ = false;
  // An operation the operator started (connect, send version, a command) has not ended yet.
  bool operationRunning_ = false;
  // The dispenser takes the activate command (see SessionFacts).
  bool activationOpen_ = false;
  // The button that had the focus when it was disabled; it takes the focus back when enabled.
  QPushButton* focusParkedFrom_ = nullptr;
  // The front end outlives the session that reports to it.
  std::unique_ptr<ulvek::DialogFrontEnd> frontEnd_;
  std::unique_ptr<ulvek::DispenserSession> m_session;
};
