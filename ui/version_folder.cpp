/*
 * Collects the entry names of one folder through non-throwing filesystem calls, then sorts them.
 */
#include "ui/version_folder.h"

#include <algorithm>
#include <system_error>

#include "platform/utf8_path.h"

namespace ulvek {

QStringList ListVersionFolder(const std::filesystem::path& folder) {
  QStringList names;
  std::error_code error;
  // A missing folder sets the error at construction, so the loop never runs and the list stays
  // empty.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.append(QString::fromStdString(platform::Utf8Name(entry->path().filename())));
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    // Names equal but for case, such as "A.bin" and "a.bin", fall back to code-unit order, so the
    // result doesn't depend on directory order.
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

}  // namespace ulvek
