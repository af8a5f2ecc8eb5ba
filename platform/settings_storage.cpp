/*
 * Builds names such as .conn.ini.tmp-0-12345: the counter separates calls within one process, the
 * random number separates processes.
 */
#include "platform/settings_storage.h"

#include <atomic>
#include <random>

namespace ulvek::platform {

std::string TemporaryNameBeside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 generator{std::random_device{}()};
  return "." + target.filename().string() + ".tmp-" + std::to_string(counter++) + "-" +
         std::to_string(generator());
}

}  // namespace ulvek::platform
