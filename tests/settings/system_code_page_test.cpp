// Text the system keeps in its own code page: conn.ini's values and the dynamic password's bytes.
// The Windows tests run with a Chinese locale (code page 936); elsewhere the system's text is
// UTF-8 and every byte stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "crypto/dynamic_password.h"
#include "platform/system_text.h"
#include "settings/settings_file.h"
#include "settings/stored_dynamic_password.h"
#include "tests/settings/settings_test_files.h"
#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// "升级包" (upgrade package) in the code page the settings file holds it in.
#ifdef _WIN32
constexpr std::string_view kStoredChinese = "\xC9\xFD\xBC\xB6\xB0\xFC";
#else
constexpr std::string_view kStoredChinese = "升级包";
#endif
constexpr std::string_view kChinese = "升级包";
constexpr std::string_view kKey = "0123456789abcdef";

class SystemCodePage : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    ASSERT_EQ(platform::ToSystemCodePage("升"), std::optional<std::string>("\xC9\xFD"))
        << "the Windows tests run with a Chinese locale (LANG=zh_CN.UTF-8 for Wine)";
#endif
  }
};

TEST_F(SystemCodePage, SettingsValuesAreStoredInItAndReadBackAsText) {
  ScratchFolder folder;
  SettingsFile settings(folder / "conn.ini");
  ASSERT_TRUE(settings.WriteText("Server", "port", kChinese));
  EXPECT_EQ(ReadBytes(folder / "conn.ini"),
            testing::WithNewFileLineEnds("[Server]\nport=" + std::string(kStoredChinese) + "\n"));
  EXPECT_EQ(settings.ReadText("Server", "port", ""), kChinese);

  // What an earlier installation wrote reads the same; the capacity counts the file's bytes.
  WriteBytes(folder / "conn.ini", "[Server]\r\nIP=" + std::string(kStoredChinese) + "\r\n");
  EXPECT_EQ(settings.ReadText("Server", "IP", ""), kChinese);
  EXPECT_EQ(settings.ReadText("Server", "IP", "", kStoredChinese.size() + 1), kChinese);
}

TEST_F(SystemCodePage, ValueItCannotSpellIsNotWritten) {
#ifdef _WIN32
  ScratchFolder folder;
  SettingsFile settings(folder / "conn.ini");
  ASSERT_TRUE(settings.WriteText("Server", "port", "21"));
  // Arabic, and a character outside the Basic Multilingual Plane: code page 936 has neither.
  for (const char* value : {"\xD8\xA8", "\xF0\x9F\x98\x80", "\xFF not UTF-8"}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(settings.WriteText("Server", "port", value));
    EXPECT_EQ(settings.ReadText("Server", "port", ""), "21");
  }
#else
  EXPECT_EQ(platform::ToSystemCodePage("\xD8\xA8"), std::optional<std::string>("\xD8\xA8"));
#endif
}

TEST_F(SystemCodePage, DynamicPasswordIsEncipheredAsItsBytes) {
  const std::optional<std::string> stored = StoredDynamicPassword(kKey, kChinese);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, EncryptDynamicPassword(kKey, kStoredChinese));
  EXPECT_EQ(RestoredDynamicPassword(kKey, *stored), kChinese);
  // The 63-byte limit of the stored form counts the code page's bytes.
  std::string longest;
  while (longest.size() + kStoredChinese.size() <= 63) longest += kStoredChinese;
  const std::string password = platform::FromSystemCodePage(longest);
  EXPECT_EQ(RestoredDynamicPassword(kKey, *StoredDynamicPassword(kKey, password)), password);
#ifdef _WIN32
  EXPECT_FALSE(StoredDynamicPassword(kKey, "\xD8\xA8"));
#endif
}

}  // namespace
}  // namespace ulvek
