#pragma once

#include <array>
#include <string_view>

#include "settings/language.h"

// Every text the two dialogs show, Chinese and English side by side. The Chinese texts of the
// controls are also the texts of the dialog templates in res/.
namespace ulvek::ui_text {

// Title of every message box.
inline constexpr std::string_view kAppName = "UlvekFtpTool";

// --- Login dialog ---------------------------------------------------------------------------

inline constexpr Text kLoginCaption{"Ulvek升级工具离线加密版登录",
                                    "Login to Ulvek FTP TOOL ZaridarEvevizu"};
inline constexpr Text kUserNameLabel{"用户名:", "Username:"};
inline constexpr Text kPasswordLabel{"密码:", "Password:"};
inline constexpr Text kLoginButton{"登录", "Login"};
inline constexpr Text kCloseButton{"关闭", "Close"};
// The same text in both languages.
inline constexpr Text kLoginFailed{"用户名或密码不正确！", "用户名或密码不正确！"};

// Entries of the language list, by language index; they never change with the language.
inline constexpr std::array<std::string_view, 2> kLanguageEntries{"中文(Chinese)", "英文(English)"};

// --- Main dialog ----------------------------------------------------------------------------

// After the waiting status while the last request found no link to the dispenser.
inline constexpr Text kWaitConnectionLost{"（与油机的连接已断开）",
                                          " (the connection to the dispenser is lost)"};

// Followed by the version text.
inline constexpr Text kMainCaption{"Ulvek升级工具离线加密版    ", "UlvekFtpToolZaridarEvevizu    "};

inline constexpr Text kExitButton{"退出", "Exit"};
inline constexpr Text kDispenserIpLabel{"油机IP：", "Dispenser IP:"};
inline constexpr Text kPortLabel{"端口：", "Port:"};
inline constexpr Text kActivateTimeLabel{"升级时间：", "ACTIVATE TIME:"};
inline constexpr Text kConnectButton{"连接油机", "CONNECT"};
inline constexpr Text kActivateButton{"激活升级", "ACTIVATE"};
inline constexpr Text kActivateTypeLabel{"升级方式：", "ACTIVATE TYPE:"};
inline constexpr Text kDispenserTypeLabel{"机型：", "Dispenser Type:"};
inline constexpr Text kResetTypeLabel{"复位方式：", "RESET TYPE:"};
inline constexpr Text kResetButton{"手动激活复位", "RESET"};
inline constexpr Text kSendVersionButton{"发送版本到油机", "Send Version to Dispenser"};
inline constexpr Text kVersionListLabel{"选择版本：", "Version Downloaded:"};
inline constexpr Text kUseDynamicPasswordBox{"使用动态密码", "UseDynamicPassword"};

// Dispenser type list, by index: the controller generations.
inline constexpr std::array<Text, 5> kDispenserTypes{{
    {"一代控制器(旧版)", "Gen-1 Controller (Old)"},
    {"一代控制器(新版)", "Gen-1 Controller (New)"},
    {"GEN2", "GEN2"},
    {"GEN2-M", "GEN2-M"},
    {"二代控制器(后期版)", "Gen-2 Controller (Late)"},
}};

inline constexpr std::array<Text, 2> kActivationTypes{{
    {"立即激活", "Activate Immediately"},
    {"延迟激活", "Activate Delay"},
}};

inline constexpr std::array<Text, 2> kResetTypes{{
    {"立即自动复位", "Reset Immediately"},
    {"手动激活复位", "Reset Manual"},
}};

// Shown in the activation-time control, in both languages.
inline constexpr std::string_view kActivationTimeFormat = "yyyy/MM/dd HH:mm:ss";

// Upload progress under the log pane: %1 file name, %2 bytes sent, %3 bytes in all.
inline constexpr Text kUploadProgress{"%1：已发送 %2 / %3 字节", "%1: %2 of %3 bytes sent"};

}  // namespace ulvek::ui_text
