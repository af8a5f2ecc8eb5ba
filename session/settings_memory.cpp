/*
 * Writes the operator's connection and command choices to the settings file as session events
 * arrive. ConnectAsked queues what was entered, and each finished connect step takes the oldest
 * entry, so the two must pair up in order. The mutex guards that queue alone.
 */
#include "session/settings_memory.h"

#include <optional>
#include <utility>

#include "settings/settings_file.h"

namespace ulvek {

SettingsMemory::SettingsMemory(std::filesystem::path settingsPath, RememberedKeys keys)
    : settingsPath_(std::move(settingsPath)), keys_(keys) {}

void SettingsMemory::ConnectAsked(std::string ipText, std::string portText, int typeIndex) {
  std::lock_guard lock(mutex_);
  asked_.push_back(AskedConnect{std::move(ipText), std::move(portText), typeIndex});
}

void SettingsMemory::StepFinished(const StepReport& report) {
  // The outcome is not looked at, so a failed connect is remembered too.
  if (report.step != SessionStep::kConnect) return;
  std::optional<AskedConnect> asked;
  {
    std::lock_guard lock(mutex_);
    if (asked_.empty()) return;
    asked = std::move(asked_.front());
    asked_.pop_front();
  }
  // The lock is already released here, so ConnectAsked does not wait for file work.
  SettingsFile settings(settingsPath_);
  if (keys_.address) {
    settings.WriteText(settings_keys::kServerSection, settings_keys::kPort, asked->portText);
    settings.WriteText(settings_keys::kServerSection, settings_keys::kIp, asked->ipText);
  }
  if (keys_.type) {
    settings.WriteInt(settings_keys::kServerSection, settings_keys::kType,
                      StoredDispenserTypeIndex(asked->typeIndex));
  }
}

void SettingsMemory::CommandDelivered(const CommandDelivery& delivery) {
  if (!delivery.completed) return;
  SettingsFile settings(settingsPath_);
  // The number is a list place: 1 reads back as delayed through ActivationAt and as manual through
  // ResetModeAt.
  const int stored = delivery.delayed ? 1 : 0;
  if (delivery.step == SessionStep::kActivate && keys_.activationType) {
    settings.WriteInt(settings_keys::kServerSection, settings_keys::kActivateType, stored);
  } else if (delivery.step == SessionStep::kReset && keys_.resetType) {
    settings.WriteInt(settings_keys::kServerSection, settings_keys::kResetType, stored);
  }
}

}  // namespace ulvek
