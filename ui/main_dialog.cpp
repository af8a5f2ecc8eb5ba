#include "ui/main_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "session/session_actions.h"
#include "settings/language.h"
#include "settings/stored_dynamic_password.h"
#include "ui/control_keys.h"
#include "ui/dialog_common.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_front_end.h"
#include "ui/enter_key_filter.h"
#include "ui/operation_log.h"
#include "ui/ui_texts.h"
#include "ui/version_folder.h"
#include "ui_main.h"

using ulvek::ToQString;
using ulvek::Tr;
namespace keys = ulvek::settings_keys;
namespace text = ulvek::ui_text;

namespace {

constexpr int kTimerPeriodMs = 2000;
constexpr unsigned kDefaultPort = 21;
// Shown when no address is stored; only ever a starting value for the operator to change.
constexpr std::string_view kDefaultIp = "192.168.1.100";
constexpr std::size_t kIpCapacity = 20;
// The type list's places are the dispenser types' indices.
static_assert(text::kDispenserTypes.size() == ulvek::kDispenserTypes.size(),
              "one caption for each dispenser type");

ulvek::SessionOptions WithDeploy(const ulvek::DeploySettings& deploy) {
  ulvek::SessionOptions options;
  options.deploy = deploy;
  return options;
}

// An index the list does not have leaves it without a selection.
void SelectStoredIndex(QComboBox* list, unsigned stored) {
  list->setCurrentIndex(stored < static_cast<unsigned>(list->count()) ? static_cast<int>(stored)
                                                                      : -1);
}

}  // namespace

CUlvekFtpToolDlg::CUlvekFtpToolDlg(const ulvek::DeploySettings& deploy, QWidget* parent)
    : CUlvekFtpToolDlg(WithDeploy(deploy), ulvek::MakePlatformUnpacker(), parent) {}

CUlvekFtpToolDlg::CUlvekFtpToolDlg(ulvek::SessionOptions options,
                                   std::unique_ptr<ulvek::Unpacker> unpacker, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::MainDialog>()),
      options_(std::move(options)),
      settings_(ulvek::SettingsFile::kDefaultPath) {
  options_.language = g_language;
  ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  ulvek::EnterKeyFilter::Install(this);
  ulvek::UseQtTexts(g_language);
  // Month and weekday names of the activation time's calendar in the interface language.
  setLocale(g_language == ulvek::kEnglish ? QLocale(QLocale::English, QLocale::UnitedStates)
                                          : QLocale(QLocale::Chinese, QLocale::China));
  ulvek::LeaveOnTab(ui_->logPane);
  ulvek::LeaveOnTab(ui_->activationTimeEdit);
  ulvek::MoveByField(ui_->activationTimeEdit);
  ulvek::OpenCalendarByKeyboard(ui_->activationTimeEdit);
  ulvek::SelectWithFirstArrow(ui_->versionList);
  ui_->uploadProgress->hide();
  // The status area below the log: upload progress, or what the reply monitor waits for.
  waitStatus_ = new QLabel(this);
  waitStatus_->setObjectName(QStringLiteral("waitStatus"));
  // Two lines where the progress bar has one: a status with a lost link does not fit one line in
  // English. The whole text is its tooltip too.
  QRect statusArea = ui_->uploadProgress->geometry();
  statusArea.setHeight(statusArea.height() * 2);
  waitStatus_->setGeometry(statusArea);
  waitStatus_->setWordWrap(true);
  waitStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  waitStatus_->setFocusPolicy(Qt::NoFocus);
  waitStatus_->hide();
  SetUpFit();
  log_ = new ulvek::OperationLog(ui_->logPane);
  timer_ = new QTimer(this);
  timer_->setInterval(kTimerPeriodMs);
  connect(timer_, &QTimer::timeout, this, &CUlvekFtpToolDlg::OnTimer);

  ulvek::DialogFrontEnd::Surface surface;
  surface.appendLog = [this](const std::string& line) { log_->Append(ToQString(line)); };
  surface.activationOpened = [this] {
    activationOpen_ = true;
    UpdateActionButtons();
  };
  surface.stageChanged = [this](ulvek::UpgradeStage from, ulvek::UpgradeStage to) {
    OnStageChanged(from, to);
  };
  surface.showUploadProgress = [this](const std::string& name, std::uint64_t sent,
                                      std::uint64_t total) {
    ShowUploadProgress(name, sent, total);
  };
  surface.busyChanged = [this](bool busy) { OnBusyChanged(busy); };
  surface.showReplyWait = [this](const ulvek::ReplyWait& wait) { ShowReplyWait(wait); };
  surface.showMessage = [this](const std::string& message) {
    ulvek::ShowMessageBox(this, ToQString(message));
  };
  surface.openMessage = [this](const std::string& message) {
    ulvek::OpenMessageBox(this, ToQString(message));
  };
  frontEnd_ = std::make_unique<ulvek::DialogFrontEnd>(std::move(surface),
                                                      ulvek::SettingsFile::kDefaultPath);
  m_session = std::make_unique<ulvek::DispenserSession>(options_, *frontEnd_, std::move(unpacker));

  OnInitDialog();
  ConnectHandlers();
  TellChoices();
}

void CUlvekFtpToolDlg::SetUpFit() {
  using H = ulvek::DialogFit::Horizontal;
  using V = ulvek::DialogFit::Vertical;
  designSize_ = size();
  // The left column may reach down as far as the Exit button does.
  const QRect exit = ui_->exitButton->geometry();
  fit_ = std::make_unique<ulvek::DialogFit>(designSize_, exit.y() + exit.height());
  // The address row stays where it is; the dynamic password and the connect button keep to the
  // right edge, Exit to the bottom right corner.
  for (QWidget* control : std::initializer_list<QWidget*>{
           ui_->dispenserIpLabel, ui_->ipAddressEdit, ui_->portLabel, ui_->portEdit,
           ui_->dispenserTypeLabel, ui_->dispenserTypeCombo}) {
    fit_->Add(control, H::kFixed, V::kFixed);
  }
  for (QWidget* control : std::initializer_list<QWidget*>{
           ui_->useDynamicPasswordBox, ui_->dynamicPasswordEdit, ui_->connectButton}) {
    fit_->Add(control, H::kRight, V::kFixed);
  }
  fit_->Add(ui_->exitButton, H::kRight, V::kBottom);
  // The versions and the upgrade steps down the left side.
  for (QWidget* control : std::initializer_list<QWidget*>{
           ui_->versionListLabel, ui_->versionList, ui_->sendVersionButton, ui_->activateTypeLabel,
           ui_->activationTypeCombo, ui_->activateTimeLabel, ui_->activationTimeEdit,
           ui_->activateButton, ui_->resetTypeLabel, ui_->resetTypeCombo, ui_->resetButton}) {
    fit_->Add(control, H::kFixed, V::kColumn);
  }
  // The log takes what the window has more or less than the form; the status area below it
  // follows its width.
  fit_->Add(ui_->logPane, H::kStretch, V::kStretch);
  fit_->Add(ui_->uploadProgress, H::kStretch, V::kBottom);
  fit_->Add(waitStatus_, H::kStretch, V::kBottom);
  setMinimumSize(fit_->MinimumSize(QSize(240, 160)));
}

void CUlvekFtpToolDlg::setVisible(bool visible) {
  if (visible && !placedOnScreen_) {
    placedOnScreen_ = true;
    // The form's size where the screen has room for it and the window's frame, less where it
    // has not (a 1366 x 768 laptop at 125 %), so that every control and the close box show.
    create();
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    if (const QScreen* where = screen(); where != nullptr) {
      const QRect fitted = ulvek::FittedWindowGeometry(designSize_, minimumSize(), frame,
                                                       where->availableGeometry());
      if (testAttribute(Qt::WA_Moved)) {
        resize(fitted.size());
      } else {
        setGeometry(fitted);
      }
    }
  }
  QDialog::setVisible(visible);
}

void CUlvekFtpToolDlg::resizeEvent(QResizeEvent* event) {
  if (fit_ != nullptr) fit_->Apply(event->size());
  FitWaitStatus();
  QDialog::resizeEvent(event);
}

CUlvekFtpToolDlg::~CUlvekFtpToolDlg() {
  frontEnd_->BeginShutdown();
  // Stops the worker and removes the scratch folder before the front end goes.
  m_session.reset();
  frontEnd_.reset();
}

void CUlvekFtpToolDlg::AppendLog(const std::string& text) { log_->Append(ToQString(text)); }

void CUlvekFtpToolDlg::OnInitDialog() {
  setWindowIcon(ulvek::ApplicationIcon());
  FillLists();
  SetCaption();
  if (g_language == ulvek::kEnglish) {
    ApplyEnglishTexts();
  }
  ui_->activationTimeEdit->setDisplayFormat(ToQString(text::kActivationTimeFormat));
  ui_->activationTimeEdit->setDateTime(QDateTime::currentDateTime());
  RestoreSettings();
  activationOpen_ = false;
  UpdateActionButtons();
  FillVersionList();
  timer_->start();
  ui_->exitButton->setFocus();
}

void CUlvekFtpToolDlg::FillLists() {
  for (const ulvek::Text& entry : text::kDispenserTypes) {
    ui_->dispenserTypeCombo->addItem(Tr(entry));
  }
  for (const ulvek::Text& entry : text::kActivationTypes) {
    ui_->activationTypeCombo->addItem(Tr(entry));
  }
  for (const ulvek::Text& entry : text::kResetTypes) {
    ui_->resetTypeCombo->addItem(Tr(entry));
  }
}

void CUlvekFtpToolDlg::SetCaption() {
  setWindowTitle(Tr(text::kMainCaption) + QStringLiteral(ULVEK_VERSION_TEXT));
}

void CUlvekFtpToolDlg::ApplyEnglishTexts() {
  const auto english = [](const ulvek::Text& entry) { return ToQString(entry.en); };
  ui_->exitButton->setText(english(text::kExitButton));
  ui_->dispenserIpLabel->setText(english(text::kDispenserIpLabel));
  ui_->portLabel->setText(english(text::kPortLabel));
  ui_->activateTimeLabel->setText(english(text::kActivateTimeLabel));
  ui_->connectButton->setText(english(text::kConnectButton));
  ui_->activateButton->setText(english(text::kActivateButton));
  ui_->activateTypeLabel->setText(english(text::kActivateTypeLabel));
  ui_->dispenserTypeLabel->setText(english(text::kDispenserTypeLabel));
  ui_->resetTypeLabel->setText(english(text::kResetTypeLabel));
  ui_->resetButton->setText(english(text::kResetButton));
  ui_->sendVersionButton->setText(english(text::kSendVersionButton));
  ui_->versionListLabel->setText(english(text::kVersionListLabel));
  ui_->useDynamicPasswordBox->setText(english(text::kUseDynamicPasswordBox));
}

void CUlvekFtpToolDlg::RestoreSettings() {
  ui_->ipAddressEdit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral(
          R"(((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){0,3}(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])?)")),
      ui_->ipAddressEdit));
  ui_->portEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui_->portEdit));

  const unsigned port = settings_.ReadInt(keys::kServerSection, keys::kPort, kDefaultPort);
  ui_->portEdit->setText(QString::number(port));

  ui_->ipAddressEdit->setText(
      ToQString(settings_.ReadText(keys::kServerSection, keys::kIp, kDefaultIp, kIpCapacity)));

  SelectStoredIndex(ui_->dispenserTypeCombo,
                    settings_.ReadInt(keys::kServerSection, keys::kType, 0));

  SelectStoredIndex(ui_->activationTypeCombo,
                    settings_.ReadInt(keys::kServerSection, keys::kActivateType, 0));
  ui_->activationTimeEdit->setEnabled(ui_->activationTypeCombo->currentIndex() != 0);

  SelectStoredIndex(ui_->resetTypeCombo,
                    settings_.ReadInt(keys::kServerSection, keys::kResetType, 0));
  UpdateActionButtons();

  RestoreDynamicPassword();

  const bool useDynamicPassword =
      settings_.ReadInt(keys::kServerSection, keys::kUseDynamicPassword, 0) != 0;
  ui_->useDynamicPasswordBox->setChecked(useDynamicPassword);
  ui_->dynamicPasswordEdit->setEnabled(useDynamicPassword);
  ui_->dispenserTypeCombo->setEnabled(!useDynamicPassword);
}

void CUlvekFtpToolDlg::RestoreDynamicPassword() {
  // Read whole: a value cut short would not decipher, and the write-back below would then
  // replace the stored password with a garbled one.
  const std::string stored = settings_.ReadText(keys::kServerSection, keys::kDynamicPassword, "");
  const std::string password =
      ulvek::RestoredDynamicPassword(options_.deploy.dynamicPasswordKey, stored);
  ui_->dynamicPasswordEdit->setText(ToQString(password));
  // Filling the edit counts as a change even when the text stays the same.
  OnDynamicPasswordChange();
}

void CUlvekFtpToolDlg::FillVersionList() {
  ui_->versionList->setSortingEnabled(false);
  ui_->versionList->addItems(ulvek::ListVersionFolder(options_.downloadFolder));
  ui_->versionList->setCurrentRow(-1);
  ui_->versionList->clearSelection();
}

void CUlvekFtpToolDlg::ConnectHandlers() {
  connect(ui_->connectButton, &QPushButton::clicked, this, &CUlvekFtpToolDlg::OnConnect);
  connect(ui_->sendVersionButton, &QPushButton::clicked, this, &CUlvekFtpToolDlg::OnSendVersion);
  connect(ui_->activateButton, &QPushButton::clicked, this, &CUlvekFtpToolDlg::OnActivate);
  connect(ui_->resetButton, &QPushButton::clicked, this, &CUlvekFtpToolDlg::OnReset);
  connect(ui_->exitButton, &QPushButton::clicked, this, &CUlvekFtpToolDlg::reject);
  connect(ui_->useDynamicPasswordBox, &QCheckBox::clicked, this,
          &CUlvekFtpToolDlg::OnUseDynamicPasswordClick);
  connect(ui_->dynamicPasswordEdit, &QLineEdit::textChanged, this,
          &CUlvekFtpToolDlg::OnDynamicPasswordChange);
  connect(ui_->activationTypeCombo, &QComboBox::currentIndexChanged, this,
          &CUlvekFtpToolDlg::OnActivationTypeChange);
  connect(ui_->resetTypeCombo, &QComboBox::currentIndexChanged, this,
          &CUlvekFtpToolDlg::OnResetTypeChange);

  // The choices the reply monitor reads at the moment of each test follow the lists at once.
  const auto tell = [this] { TellChoices(); };
  connect(ui_->dispenserTypeCombo, &QComboBox::currentIndexChanged, this, tell);
  connect(ui_->resetTypeCombo, &QComboBox::currentIndexChanged, this, tell);
}

void CUlvekFtpToolDlg::OnActivationTypeChange(int index) {
  ui_->activationTimeEdit->setEnabled(index != 0);
}

void CUlvekFtpToolDlg::OnResetTypeChange(int) { UpdateActionButtons(); }

void CUlvekFtpToolDlg::OnDynamicPasswordChange() {
  const std::string password = ui_->dynamicPasswordEdit->text().toStdString();
  // A password the system's code page cannot spell is not stored: the stored one stays.
  if (const auto stored =
          ulvek::StoredDynamicPassword(options_.deploy.dynamicPasswordKey, password)) {
    settings_.WriteText(keys::kServerSection, keys::kDynamicPassword, *stored);
  }
}

void CUlvekFtpToolDlg::OnUseDynamicPasswordClick() {
  const bool checked = ui_->useDynamicPasswordBox->isChecked();
  QComboBox* typeList = ui_->dispenserTypeCombo;
  if (checked && !ulvek::TakesDynamicPassword(ulvek::FindDispenserType(typeList->currentIndex()))) {
    // The type list's own change handling does not run for this move.
    const QSignalBlocker quiet(typeList);
    typeList->setCurrentIndex(ulvek::FirstDynamicPasswordType());
  }
  ui_->dynamicPasswordEdit->setEnabled(checked);
  typeList->setEnabled(!checked);
  settings_.WriteInt(keys::kServerSection, keys::kUseDynamicPassword, checked ? 1 : 0);
  TellChoices();
}

void CUlvekFtpToolDlg::OnConnect() {
  BeginOperation();
  frontEnd_->ConnectAsked(ui_->ipAddressEdit->text().toStdString(),
                          ui_->portEdit->text().toStdString(),
                          ui_->dispenserTypeCombo->currentIndex());
  m_session->Connect(ConnectCommand());
}

void CUlvekFtpToolDlg::OnSendVersion() {
  BeginOperation();
  const QList<QListWidgetItem*> selected = ui_->versionList->selectedItems();
  if (selected.isEmpty()) {
    m_session->SendVersion(std::nullopt);
  } else {
    m_session->SendVersion(selected.front()->text().toStdString());
  }
}

void CUlvekFtpToolDlg::OnActivate() {
  BeginOperation();
  m_session->Activate(ActivateCommand());
}

void CUlvekFtpToolDlg::OnReset() {
  BeginOperation();
  m_session->Reset(ResetModeChosen(),
                   ulvek::FindDispenserType(ui_->dispenserTypeCombo->currentIndex()));
}

void CUlvekFtpToolDlg::OnTimer() {
  if (m_session->IsConnected()) {
    m_session->Poll();
  }
}

ulvek::ConnectRequest CUlvekFtpToolDlg::ConnectCommand() const {
  ulvek::ConnectRequest request;
  request.endpoint = ulvek::EndpointOf(ui_->ipAddressEdit->text().toStdString(),
                                       ui_->portEdit->text().toStdString());
  request.type = ulvek::FindDispenserType(ui_->dispenserTypeCombo->currentIndex());
  if (ui_->useDynamicPasswordBox->isChecked()) {
    request.credentials.dynamicPassword = ui_->dynamicPasswordEdit->text().toStdString();
  }
  return request;
}

ulvek::Activation CUlvekFtpToolDlg::ActivateCommand() const {
  return ulvek::ActivationAt(ui_->activationTypeCombo->currentIndex(),
                             ui_->activationTimeEdit->dateTime()
                                 .toString(ToQString(text::kActivationTimeFormat))
                                 .toStdString());
}

ulvek::ResetMode CUlvekFtpToolDlg::ResetModeChosen() const {
  return ulvek::ResetModeAt(ui_->resetTypeCombo->currentIndex());
}

void CUlvekFtpToolDlg::TellChoices() {
  m_session->ChooseDispenserType(ulvek::FindDispenserType(ui_->dispenserTypeCombo->currentIndex()));
  m_session->ChooseResetMode(ResetModeChosen());
}

void CUlvekFtpToolDlg::ShowUploadProgress(const std::string& name, std::uint64_t sent,
                                          std::uint64_t total) {
  QProgressBar* bar = ui_->uploadProgress;
  constexpr int kSteps = 1000;
  // The bar counts in int; the byte counts are shown in the text.
  const int done =
      total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(sent, total) * kSteps / total);
  bar->setRange(0, kSteps);
  bar->setValue(done);
  QString label =
      Tr(text::kUploadProgress).arg(ToQString(name), QString::number(sent), QString::number(total));
  // The bar replaces %v, %m and %p in its text; an invisible joiner after each % keeps a file
  // name as it is.
  label.replace(QStringLiteral("%"), QStringLiteral("%\u2060"));
  bar->setFormat(label);
  bar->show();
}

void CUlvekFtpToolDlg::ShowReplyWait(const ulvek::ReplyWait& wait) {
  if (!wait.awaiting) {
    waitStatusText_.clear();
    waitStatus_->hide();
    waitStatus_->setToolTip(QString());
    return;
  }
  waitStatusText_ = ToQString(wait.text);
  if (wait.connectionLost) waitStatusText_ += Tr(text::kWaitConnectionLost);
  waitStatus_->setToolTip(waitStatusText_);
  FitWaitStatus();
  waitStatus_->show();
}

void CUlvekFtpToolDlg::FitWaitStatus() {
  if (waitStatusText_.isEmpty()) return;
  // Two lines hold every status the session reports at the form's size; in a narrower window, or
  // should one need more, its middle gives way and the end (whether the link is lost) stays in
  // sight. The whole text is the tooltip.
  const QFontMetrics metrics = waitStatus_->fontMetrics();
  const QRect room = waitStatus_->contentsRect();
  QString shown = waitStatusText_;
  if (metrics.boundingRect(room, Qt::TextWordWrap, shown).height() > room.height()) {
    const int lines = std::max(1, room.height() / std::max(1, metrics.lineSpacing()));
    // Wrapping loses some of each line's width; shorten until the wrapped text fits.
    for (int width = room.width() * lines - 2 * metrics.maxWidth(); width > 0;
         width -= metrics.averageCharWidth()) {
      shown = metrics.elidedText(waitStatusText_, Qt::ElideMiddle, width);
      if (metrics.boundingRect(room, Qt::TextWordWrap, shown).height() <= room.height()) break;
    }
  }
  waitStatus_->setText(shown);
}

void CUlvekFtpToolDlg::OnStageChanged(ulvek::UpgradeStage, ulvek::UpgradeStage to) {
  // After the upgrade succeeded with the manual reset, the operator's next step is the reset
  // button: the focus waits there (where the box hands it back when it closes), not on the
  // activate button, where a reflex Space would send the activation again.
  if (to == ulvek::UpgradeStage::kResetPending && ResetModeChosen() == ulvek::ResetMode::kManual &&
      ui_->resetButton->isEnabled()) {
    ui_->resetButton->setFocus(Qt::OtherFocusReason);
  }
}

void CUlvekFtpToolDlg::BeginOperation() {
  operationRunning_ = true;
  UpdateActionButtons();
}

void CUlvekFtpToolDlg::UpdateActionButtons() {
  const ulvek::AllowedActions allowed =
      ulvek::ActionsAllowed({operationRunning_, activationOpen_, ResetModeChosen()});
  SetActionEnabled(ui_->connectButton, allowed.connect);
  SetActionEnabled(ui_->sendVersionButton, allowed.sendVersion);
  SetActionEnabled(ui_->activateButton, allowed.activate);
  SetActionEnabled(ui_->resetButton, allowed.reset);
}

void CUlvekFtpToolDlg::SetActionEnabled(QPushButton* button, bool enabled) {
  if (!enabled && focusWidget() == button) {
    // A disabled button passes its focus on to the next control, where the operator's next Space
    // would act on something else (open the activation type list). The focus waits on the dialog
    // instead and returns to the button when it is enabled again.
    setFocus(Qt::OtherFocusReason);
    focusParkedFrom_ = button;
  }
  button->setEnabled(enabled);
  if (enabled && focusParkedFrom_ == button) {
    focusParkedFrom_ = nullptr;
    // Unless the operator has taken the focus somewhere else in the meantime.
    if (focusWidget() == nullptr || focusWidget() == this) {
      button->setFocus(Qt::OtherFocusReason);
    }
  }
}

void CUlvekFtpToolDlg::OnBusyChanged(bool busy) {
  if (busy) {
    return;
  }
  ui_->uploadProgress->hide();
  operationRunning_ = false;
  UpdateActionButtons();
}

void CUlvekFtpToolDlg::reject() {
  if (!exiting_) {
    exiting_ = true;
    timer_->stop();
    frontEnd_->BeginShutdown();
    m_session->Abandon();
  }
  QDialog::reject();
}
