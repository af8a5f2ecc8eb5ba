/*
 * Gathers the notices shown at program start, cleaning up old scratch folders on the way.
 */
#include "session/startup_checks.h"

#include <optional>

#include "firmware/unpacker.h"
#include "platform/file_access.h"
#include "platform/utf8_path.h"
#include "session/dispenser_texts.h"

namespace ulvek {

std::vector<std::string> StartupNotices(const std::filesystem::path& deployFile,
                                        Language language) {
  std::vector<std::string> notices;
  // An empty optional gives no notice; only a definite true does.
  if (const std::optional<bool> readable = platform::ReadableByOthers(deployFile);
      readable && *readable) {
    notices.push_back(texts::DeployReadableByOthersText(language, platform::Utf8Name(deployFile)));
  }
  // The removal runs inside the condition, whether or not a notice follows.
  if (const std::size_t removed = RemoveAbandonedScratchFolders(); removed > 0) {
    notices.push_back(texts::LeftoversRemovedText(language, removed));
  }
  return notices;
}

}  // namespace ulvek
