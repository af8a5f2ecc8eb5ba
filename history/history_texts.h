/*
 * Holds the words of the service history as pairs, Chinese first and English second, and declares
 * the functions that pick from them for a stored code or a notice. Many constants are fragments
 * that go around a path, a reason, a count or a record number. A bracket opened in one fragment is
 * closed in the next, so fragments of one sentence have to be changed together and in both
 * languages.
 */
#pragma once

#include <string>

#include "history/history_store.h"
#include "settings/language.h"

// Texts of the service history, both languages side by side.
namespace ulvek::history::texts {

// With path P and reason R, the three fragments read "The service history cannot be written (P):
// R; the upgrade goes on without a record".
inline constexpr Text kCannotWritePrefix{"服务记录无法写入（",
                                         "The service history cannot be written ("};
// Follows the path in the stopped, held and incomplete notices alike, so a change here alters all
// three.
inline constexpr Text kCannotWriteMiddle{"）：", "): "};
inline constexpr Text kCannotWriteSuffix{"；升级照常进行，但不作记录",
                                         "; the upgrade goes on without a record"};
inline constexpr Text kHeldPrefix{"服务记录暂时无法写入（",
                                  "The service history cannot be written for now ("};
inline constexpr Text kHeldSuffix{"；升级照常进行，记录暂存在内存中，待数据库空闲后补写",
                                  "; the upgrade goes on, and its record waits in memory until the "
                                  "database is free"};
// No reason is given in this line, so its suffix closes the bracket itself instead of using
// kCannotWriteMiddle.
inline constexpr Text kCaughtUpPrefix{"服务记录已可写入（",
                                      "The service history can be written again ("};
inline constexpr Text kCaughtUpSuffix{"）：暂存的记录已补写",
                                      "): the record that waited is written"};
// The count goes between these two, straight after the reason. Another suffix follows directly,
// which is why kCannotWriteSuffix and kIncompleteSuffix begin with their own punctuation.
inline constexpr Text kLostPrefix{"；暂存的 ", "; "};
inline constexpr Text kLostSuffix{" 条记录已丢失", " entries that waited for it are lost"};
inline constexpr Text kIncompleteSuffix{"，本次升级的记录不完整",
                                        ", and the record of this upgrade is incomplete"};
// The reasons stand in the middle of a sentence, after "): ", and may be followed by a cause in
// brackets, so they have no capital and no full stop.
inline constexpr Text kLocked{"数据库被其他程序占用", "the database is locked by another program"};
inline constexpr Text kReadOnly{"数据库文件或其目录只读",
                                "the database file or its folder is read-only"};
inline constexpr Text kDamaged{"数据库文件已损坏或不是数据库",
                               "the database file is damaged or not a database"};
inline constexpr Text kNewer{"数据库由更新版本的程序写入",
                             "a newer version of the program wrote it"};

// The gaps take the record's number and its start time, as in "(record 12, started ...) never
// ended".
inline constexpr Text kEarlierUnfinishedPrefix{"此油机上次的升级（记录 ",
                                               "An earlier upgrade of this dispenser (record "};
inline constexpr Text kEarlierUnfinishedMiddle{"，开始于 ", ", started "};
inline constexpr Text kEarlierUnfinishedSuffix{"）没有结束，结果未知",
                                               ") never ended; its outcome is unknown"};

inline constexpr Text kResultSucceeded{"成功", "succeeded"};
inline constexpr Text kResultFailed{"失败", "failed"};
inline constexpr Text kResultUnfinished{"未完成", "unfinished"};
// This and the next three share their names with the codes in ulvek::history. Inside this
// namespace the bare name means the text, so the code has to be written with history::.
inline constexpr Text kResetPending{"等待复位", "reset pending"};
inline constexpr Text kTimedOut{"超时", "timed out"};
inline constexpr Text kInterrupted{"被中断", "interrupted"};
inline constexpr Text kNoTransferFolder{"未找到传输目录", "transfer folder not found"};

// Reading the history back: the listings of both front ends and the report.
inline constexpr Text kNoHistory{"工作目录中还没有服务记录（",
                                 "There is no service history in this folder yet ("};
inline constexpr Text kNoHistoryEnd{"）", ")"};
inline constexpr Text kNothingMatches{"没有符合条件的记录", "No attempt matches"};
inline constexpr Text kCannotRead{"无法读取服务记录：", "Cannot read the service history: "};
inline constexpr Text kNoSuchAttempt{"没有这条记录：", "No such record: "};
inline constexpr Text kCannotWriteReport{"无法写入报告：", "Cannot write the report: "};
inline constexpr Text kReportWritten{"报告已写入：", "Report written: "};

// Column heads of a listing of attempts.
inline constexpr Text kHeadId{"记录", "ID"};
inline constexpr Text kHeadStarted{"开始时间", "Started"};
inline constexpr Text kHeadDispenser{"油机", "Dispenser"};
inline constexpr Text kHeadType{"类型", "Type"};
inline constexpr Text kHeadPackage{"版本包", "Package"};
inline constexpr Text kHeadComputerUser{"电脑用户", "PC user"};
inline constexpr Text kHeadResult{"结果", "Result"};

inline constexpr Text kFrontEndDialog{"对话框", "dialog"};
inline constexpr Text kFrontEndCommandLine{"命令行", "command line"};
inline constexpr Text kFrontEndStationWindow{"油站窗口", "station window"};

// The line for what became of the history's writes: cannot be written, waiting, written after
// all, or lost.
std::string NoticeLine(Language language, const std::string& path, const HistoryNotice& notice);

// Printable names of stored codes (steps and outcomes by the steps' table, results and their
// details); an unknown code is shown as it is stored.
std::string StepLabel(Language language, const std::string& step);
std::string OutcomeLabel(Language language, const std::string& outcome);
// An empty detail leaves the result alone; otherwise the detail follows in brackets, read first as
// a result code and then as a step name.
std::string ResultLabel(Language language, const std::string& result, const std::string& detail);
std::string FrontEndLabel(Language language, const std::string& frontEnd);

}  // namespace ulvek::history::texts
