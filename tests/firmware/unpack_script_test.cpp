#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "firmware/unpacker.h"
#include "platform/unpacking.h"
#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

TEST(UnpackScript, WindowsBatchIsTheFiveLinesByteForByte) {
  const std::string expected =
      "mkdir C:\\ZTEMP\\7z \r\n"
      "XCOPY .\\7z C:\\ZTEMP\\7z /s /e /y \r\n"
      "copy .\\rar.bat C:\\ZTEMP\\ \r\n"
      "cd /d C:\\ZTEMP \r\n"
      "call C:\\ZTEMP\\rar.bat \r\n";
  EXPECT_EQ(platform::WindowsUnpackScriptText(), expected);
  EXPECT_EQ(platform::WindowsUnpackScriptText().size(), 122u);
}

TEST(UnpackScript, PosixScriptTakesTheSameFiveStepsWithQuotedPaths) {
  struct {
    const char* folder;
    const char* script;
  } const cases[] = {
      {"/run/user/1000/ulvek-ztemp-Ab12Cd",
       "mkdir -p '/run/user/1000/ulvek-ztemp-Ab12Cd/7z'\n"
       "cp -R ./7z/. '/run/user/1000/ulvek-ztemp-Ab12Cd/7z'\n"
       "cp ./rar.sh '/run/user/1000/ulvek-ztemp-Ab12Cd/'\n"
       "cd '/run/user/1000/ulvek-ztemp-Ab12Cd' || exit 1\n"
       "sh '/run/user/1000/ulvek-ztemp-Ab12Cd/rar.sh'\n"},
      {"/tmp/it's here/",
       "mkdir -p '/tmp/it'\\''s here/7z'\n"
       "cp -R ./7z/. '/tmp/it'\\''s here/7z'\n"
       "cp ./rar.sh '/tmp/it'\\''s here/'\n"
       "cd '/tmp/it'\\''s here' || exit 1\n"
       "sh '/tmp/it'\\''s here/rar.sh'\n"},
      // A relative folder that looks like an option is made plainly a path.
      {"-rf",
       "mkdir -p './-rf/7z'\n"
       "cp -R ./7z/. './-rf/7z'\n"
       "cp ./rar.sh './-rf/'\n"
       "cd './-rf' || exit 1\n"
       "sh './-rf/rar.sh'\n"},
      // Without a scratch folder the steps would work in the root folder.
      {"", "exit 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(platform::PosixUnpackScriptText(c.folder), c.script);
  }
}

// An installation keeps the unpacker beside the programs, where only administrators can change
// it; a working folder of its own still works where the programs have none beside them.
TEST(UnpackScript, TheUnpackerBesideTheProgramsComesFirst) {
  testing::ScratchFolder folder;
  const std::filesystem::path programs = folder / "programs";
  const std::filesystem::path work = folder / "work";
  std::filesystem::create_directories(programs);
  std::filesystem::create_directories(work);
#ifdef _WIN32
  const char* batch = "rar.bat";
#else
  const char* batch = "rar.sh";
#endif
  std::ofstream(work / batch) << "";
  EXPECT_EQ(UnpackerFolderFor(programs, work), work);
  // A folder of that name is not the unpacker.
  std::filesystem::create_directories(programs / batch);
  EXPECT_EQ(UnpackerFolderFor(programs, work), work);
  std::filesystem::remove(programs / batch);
  std::ofstream(programs / batch) << "";
  EXPECT_EQ(UnpackerFolderFor(programs, work), programs);
}

}  // namespace
}  // namespace ulvek
