#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "settings/language.h"

namespace ulvek {

// The steps of an upgrade, for front ends that act on outcomes rather than on log lines (the
// command line decides its exit status by them).
enum class SessionStep {
  kConnect,
  kSendVersion,
  kActivate,         // the activation command uploaded (or not)
  kActivationReply,  // the dispenser's answer to the activation command
  kUpgradeResult,    // the dispenser's upgrade result
  kReset,            // the reset command uploaded (or not)
  kResetReply,       // the dispenser's answer to the reset command
};

enum class StepOutcome {
  kSucceeded,
  kFailed,         // could not be done (not connected, upload failed, local file error, ...)
  kLoginRejected,  // connect only: the dispenser refused the account
  kRefused,        // a reply that did not say "ACK"
  kNotFetched,     // a reply that was listed but could not be downloaded
  kUnreadable,     // a reply that could not be read
};

// How every front end names a step: the machine-readable name (JSON output, the history's stored
// code), the command line's words for it in a failure line, and the history's and the service
// report's label.
struct StepWords {
  SessionStep step;
  std::string_view name;
  Text commandLine;
  Text label;
};

// Every step, in the order of an upgrade; the service report's columns follow it.
inline constexpr std::array<StepWords, 7> kSessionSteps{{
    {SessionStep::kConnect, "connect", {"连接油机", "connect"}, {"连接油机", "Connect"}},
    {SessionStep::kSendVersion,
     "send_version",
     {"发送版本", "send version"},
     {"发送版本", "Send version"}},
    {SessionStep::kActivate,
     "activate",
     {"发送激活升级命令", "send activate command"},
     {"发送激活升级命令", "Activate command"}},
    {SessionStep::kActivationReply,
     "activation_reply",
     {"激活升级回复", "activate reply"},
     {"激活升级回复", "Activation reply"}},
    {SessionStep::kUpgradeResult,
     "upgrade_result",
     {"升级结果", "upgrade result"},
     {"升级结果", "Upgrade result"}},
    {SessionStep::kReset,
     "reset",
     {"发送复位命令", "send reset command"},
     {"发送复位命令", "Reset command"}},
    {SessionStep::kResetReply,
     "reset_reply",
     {"复位回复", "reset reply"},
     {"复位回复", "Reset reply"}},
}};

// How every front end names an outcome, in the same way.
struct OutcomeWords {
  StepOutcome outcome;
  std::string_view name;
  Text commandLine;
  Text label;
};

inline constexpr std::array<OutcomeWords, 6> kStepOutcomes{{
    {StepOutcome::kSucceeded, "succeeded", {"成功", "succeeded"}, {"成功", "succeeded"}},
    {StepOutcome::kFailed, "failed", {"失败", "failed"}, {"失败", "failed"}},
    {StepOutcome::kLoginRejected,
     "login_rejected",
     {"油机拒绝登录", "the dispenser refused the login"},
     {"拒绝登录", "login refused"}},
    {StepOutcome::kRefused,
     "refused",
     {"油机返回失败", "the dispenser answered with a failure"},
     {"油机返回失败", "refused by the dispenser"}},
    {StepOutcome::kNotFetched,
     "not_fetched",
     {"回复文件下载失败", "the reply could not be downloaded"},
     {"回复无法下载", "reply not downloaded"}},
    {StepOutcome::kUnreadable,
     "unreadable",
     {"回复文件无法读取", "the reply could not be read"},
     {"回复无法读取", "reply unreadable"}},
}};

const StepWords& WordsOf(SessionStep step);
const OutcomeWords& WordsOf(StepOutcome outcome);
// The entry of a machine-readable name; empty for a name no step or outcome has.
std::optional<StepWords> FindStepNamed(std::string_view name);
std::optional<OutcomeWords> FindOutcomeNamed(std::string_view name);

// Names of steps and outcomes for machine-readable reports ("send_version", "login_rejected").
const char* StepName(SessionStep step);
const char* OutcomeName(StepOutcome outcome);

}  // namespace ulvek
