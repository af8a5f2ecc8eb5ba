/*
 * Puts the files a test needs into a folder: a package built by running the repository's Python
 * script, and a copy of the sample unpacker. Both start from paths under ULVEK_SOURCE_DIR.
 */
#include "tests/support/demo_package.h"

#include <stdexcept>

#include "tests/support/example_deploy.h"
#include "tests/support/run_program.h"

namespace ulvek::testing {

namespace fs = std::filesystem;

void MakeDemoPackage(const fs::path& folder, const std::string& name,
                     const std::vector<std::string>& extraArgs) {
  std::vector<std::string> argv = {
      ULVEK_SYSTEM_PYTHON,
      (fs::path(ULVEK_SOURCE_DIR) / "scripts" / "make_demo_package.py").string(),
      "--deploy",
      ExampleDeployPath().string(),
      "--out",
      folder.string()};
  // The extra arguments must come before "--", or the script would not read them as options.
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  // The name last, after "--": a name may start with "-" as well.
  argv.insert(argv.end(), {"--", name});
  const ProgramOutcome made = RunProgramKeepingOutput(argv);
  if (made.exitStatus != 0) {
    // The script's trailing line ends are cut off so that they do not end up at the end of the
    // exception text.
    std::string said = made.output;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    throw std::runtime_error("cannot make the demo package " + name + " in " + folder.string() +
                             " (make_demo_package.py exit status " +
                             std::to_string(made.exitStatus) + "): " + said);
  }
}

// Existing files of the same names are replaced, so a folder can be filled again.
void CopySampleUnpacker(const fs::path& folder) {
  const fs::path examples = fs::path(ULVEK_SOURCE_DIR) / "examples";
  fs::create_directories(folder);
  fs::copy_file(examples / "rar.sh", folder / "rar.sh", fs::copy_options::overwrite_existing);
  fs::copy(examples / "7z", folder / "7z",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace ulvek::testing
