#pragma once

#include <array>
#include <string_view>

#include "settings/language.h"

// Every text the station window shows, Chinese and English side by side. The Chinese texts of the
// controls are also the texts of the forms in res/station/.
namespace ulvek::station_text {

inline constexpr Text kWindowCaption{"Ulvek升级工具 - 整站升级    ",
                                     "Ulvek FTP Tool - Station    "};

// Tabs.
inline constexpr Text kStationTab{"油站(&S)", "&Station"};
inline constexpr Text kHistoryTab{"历史记录(&H)", "&History"};

// Buttons and labels of the station tab.
inline constexpr Text kOpenButton{"打开(&O)…", "&Open…"};
inline constexpr Text kSaveButton{"保存(&V)…", "Sa&ve…"};
inline constexpr Text kAddButton{"添加(&A)", "&Add"};
inline constexpr Text kRemoveButton{"删除(&D)", "&Delete"};
inline constexpr Text kPackageLabel{"选择版本(&P)：", "&Package:"};
inline constexpr Text kAtOnceLabel{"同时升级(&N)：", "At o&nce:"};
inline constexpr Text kAtOnceAll{"全部", "all"};
inline constexpr Text kUpgradeAllButton{"全部升级(&U)", "&Upgrade all"};
inline constexpr Text kUpgradeSelectedButton{"升级所选(&G)", "Up&grade selected"};
inline constexpr Text kStopButton{"停止(&T)", "S&top"};
inline constexpr Text kStopAllButton{"全部停止(&L)", "Stop a&ll"};
inline constexpr Text kResetButton{"手动激活复位(&R)", "&Reset"};
inline constexpr Text kLogLabel{"油机日志(&J)：", "D&ispenser log:"};
inline constexpr Text kExitButton{"退出(&X)", "E&xit"};

// Columns of the station table.
inline constexpr std::array<Text, 10> kColumns{{
    {"名称", "Name"},
    {"油机IP", "Address"},
    {"端口", "Port"},
    {"机型", "Type"},
    {"激活时间", "Activation"},
    {"复位方式", "Reset"},
    {"阶段", "Stage"},
    {"结果", "Result"},
    {"进度", "Progress"},
    {"等待", "Waiting for"},
}};

// The type cell when the station leaves it to conn.ini.
inline constexpr Text kTypeFromSettings{"(conn.ini)", "(conn.ini)"};
// The activation cell of an immediate activation.
inline constexpr Text kActivateNow{"立即激活", "now"};
// The reset cell.
inline constexpr std::array<Text, 2> kResetModes{{
    {"立即自动复位", "automatic"},
    {"手动激活复位", "manual"},
}};

// Row states.
inline constexpr Text kWaitingTurn{"排队等待", "waiting for its turn"};
inline constexpr Text kRunning{"进行中", "running"};
inline constexpr Text kResetOffered{"可手动复位", "reset when ready"};
// The result of a manual reset row's upgrade: its reset waits for the Reset button.
inline constexpr Text kUpgradedResetOffered{"完成：油机升级成功，请在合适时手动激活复位",
                                            "Done: the dispenser was upgraded; reset it with "
                                            "Reset when it may restart"};

// Messages.
inline constexpr Text kNoPackage{"请选择版本！", "Choose a package first!"};
inline constexpr Text kNoRows{"请先添加油机！", "Add a dispenser first!"};
inline constexpr Text kNoSelection{"请选择油机！", "Select a dispenser first!"};
inline constexpr Text kRunBusy{"升级进行中，请等待结束或停止。",
                               "An upgrade is running; wait for it or stop it."};
inline constexpr Text kStationFileFilter{"油站文件 (*.ini);;所有文件 (*)",
                                         "Station files (*.ini);;All files (*)"};
inline constexpr Text kNoRunFolder{"无法创建临时工作目录！",
                                   "Cannot create a private working folder!"};

}  // namespace ulvek::station_text
