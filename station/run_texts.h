#pragma once

#include <string>
#include <string_view>

#include "settings/language.h"

// How a station run words the end of one dispenser's run, both languages side by side. The log
// lines of the upgrade itself come from the core, in the same language.
namespace ulvek::station::texts {

inline constexpr Text kTransferFolderNotFound{
    "在时间限制内未找到油机的传输目录，无法激活升级",
    "The dispenser's transfer folder was not found within the time limit; cannot activate"};
inline constexpr Text kTimedOut{"超时，已停止", "Timed out; stopped"};
inline constexpr Text kPartialUpload{"油机上可能残留不完整的固件文件：",
                                     "a partial firmware file may remain on the dispenser: "};

// "Timed out after waiting <n> s for <reply> (<file>); stopped".
inline std::string TimedOutWaiting(Language language, std::string_view reply, std::string_view file,
                                   long long seconds) {
  const std::string n = std::to_string(seconds);
  if (language == kEnglish) {
    return "Timed out after waiting " + n + " s for " + std::string(reply) + " (" +
           std::string(file) + "); stopped";
  }
  return "等待" + std::string(reply) + "（" + std::string(file) + "）" + n + " 秒后超时，已停止";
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

}  // namespace ulvek::station::texts
