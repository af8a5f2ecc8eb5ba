#pragma once

#include <string>
#include <string_view>

#include "settings/language.h"

// Texts of the command line of its own, both languages side by side. The log lines of the
// upgrade itself come from the core, in the same language.
namespace ulvek::cli::texts {

inline constexpr Text kOperatorPasswordPrompt{"操作员密码：", "Operator password: "};
inline constexpr Text kDynamicPasswordPrompt{"动态密码：", "Dynamic password: "};
// The login dialog's refusal, the same text in both languages.
inline constexpr Text kOperatorRefused{"用户名或密码不正确！", "用户名或密码不正确！"};
inline constexpr Text kMessageMark{"提示：", "Message: "};

inline constexpr Text kPackageMissing{"在 ./download/ 中找不到版本：",
                                      "No such version in ./download/: "};
inline constexpr Text kTransferFolderNotFound{
    "在时间限制内未找到油机的传输目录，无法激活升级",
    "The dispenser's transfer folder was not found within the time limit; cannot activate"};
inline constexpr Text kTimedOut{"超时，已停止", "Timed out; stopped"};
inline constexpr Text kPartialUpload{"油机上可能残留不完整的固件文件：",
                                     "a partial firmware file may remain on the dispenser: "};
inline constexpr Text kWarningMark{"警告：", "warning: "};
inline constexpr Text kConnectionLostMark{"（连接已断开）", " (connection lost)"};

// "Timed out after waiting <n> s for <reply> (<file>); stopped".
inline std::string TimedOutWaiting(int language, std::string_view reply, std::string_view file,
                                   long long seconds) {
  const std::string n = std::to_string(seconds);
  if (language == kEnglish) {
    return "Timed out after waiting " + n + " s for " + std::string(reply) + " (" +
           std::string(file) + "); stopped";
  }
  return "等待" + std::string(reply) + "（" + std::string(file) + "）" + n + " 秒后超时，已停止";
}

// "The activation time <t> is already past".
inline std::string ActivationTimePast(int language, std::string_view time) {
  if (language == kEnglish) return "the activation time " + std::string(time) + " is already past";
  return "激活时间 " + std::string(time) + " 已经过去";
}

// How long a dispenser has waited, after its waiting status on a terminal.
inline std::string WaitedFor(int language, long long seconds) {
  if (language == kEnglish) return " (" + std::to_string(seconds) + " s)";
  return "（已等待 " + std::to_string(seconds) + " 秒）";
}
inline constexpr Text kInterrupted{"已中断", "Interrupted"};
inline constexpr Text kTerminated{"已终止", "Terminated"};
// After an interrupt once the activation command is stored: the dispenser acts on it regardless.
inline constexpr Text kActivationAlreadyStored{"激活升级命令 SwUpdate 已在油机上",
                                               "the activate command SwUpdate is already on the "
                                               "dispenser"};

inline constexpr Text kUpgradedAndReset{"完成：油机升级成功并开始复位",
                                        "Done: the dispenser was upgraded and starts to reset"};
inline constexpr Text kUpgradedResetLater{
    "完成：油机升级成功，请稍后用 --reset-only 复位",
    "Done: the dispenser was upgraded; reset it later with --reset-only"};
inline constexpr Text kResetDone{"完成：油机开始复位", "Done: the dispenser starts to reset"};
inline constexpr Text kFailedPrefix{"失败：", "Failed: "};

// The steps and their outcomes, as failures name them, are in the steps' table.

// The last line of a run.
inline std::string SummaryLine(int language, int total, int failed, int exitStatus) {
  const std::string n = std::to_string(total);
  const std::string m = std::to_string(failed);
  const std::string status = std::to_string(exitStatus);
  if (language == kEnglish) {
    const std::string succeeded =
        total == 1 ? "The dispenser succeeded" : "All " + n + " dispensers succeeded";
    const std::string someFailed =
        total == 1 ? "The dispenser failed" : m + " of " + n + " dispensers failed";
    return (failed == 0 ? succeeded : someFailed) + " (exit status " + status + ")";
  }
  return (failed == 0 ? "全部 " + n + " 台油机成功" : n + " 台油机中 " + m + " 台失败") +
         "（退出状态 " + status + "）";
}

}  // namespace ulvek::cli::texts
