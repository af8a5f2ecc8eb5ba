/*
 * Names the controls of the main dialog for its tests, which pass these values to Control to find
 * the child with an equal controlId property. A value identifies a control only inside this
 * dialog: 1002 and 1014 also occur in the login dialog for other controls, so a lookup must start
 * from the right dialog.
 */
#pragma once

// Control ids of the main dialog.
namespace ulvek::testing::main_ids {
inline constexpr int kExit = 2;
inline constexpr int kIp = 1000;
inline constexpr int kIpLabel = 1029;
inline constexpr int kPort = 1001;
inline constexpr int kPortLabel = 1027;
inline constexpr int kType = 1002;
inline constexpr int kActivateTimeLabel = 1031;
inline constexpr int kLog = 1005;
inline constexpr int kConnect = 1006;
inline constexpr int kActivationType = 1017;
inline constexpr int kActivationTime = 1010;
inline constexpr int kActivate = 1011;
inline constexpr int kActivateTypeLabel = 1030;
inline constexpr int kTypeLabel = 1028;
inline constexpr int kResetTypeLabel = 1032;
inline constexpr int kResetType = 1018;
inline constexpr int kReset = 1014;
inline constexpr int kSendVersion = 1024;
inline constexpr int kVersionList = 1023;
inline constexpr int kVersionListLabel = 1033;
inline constexpr int kUseDynamicPassword = 1035;
inline constexpr int kDynamicPassword = 1036;
}  // namespace ulvek::testing::main_ids
