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
inline constexpr Text kWarningMark{"警告：", "warning: "};
inline constexpr Text kConnectionLostMark{"（连接已断开）", " (connection lost)"};

// "The activation time <t> is already past".
inline std::string ActivationTimePast(Language language, std::string_view time) {
  if (language == kEnglish) return "the activation time " + std::string(time) + " is already past";
  return "激活时间 " + std::string(time) + " 已经过去";
}

// How long a dispenser has waited, after its waiting status on a terminal.
inline std::string WaitedFor(Language language, long long seconds) {
  if (language == kEnglish) return " (" + std::to_string(seconds) + " s)";
  return "（已等待 " + std::to_string(seconds) + " 秒）";
}

// The last line of a run.
inline std::string SummaryLine(Language language, int total, int failed, int exitStatus) {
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
