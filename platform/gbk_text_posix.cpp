#include <errno.h>
#include <iconv.h>

#include "platform/gbk_text.h"

namespace ulvek::platform {

std::optional<std::string> GbkToUtf8(std::string_view bytes) {
  iconv_t converter = iconv_open("UTF-8", "GBK");
  // (iconv_t)-1 is how iconv_open reports a failure.
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return std::nullopt;
  }
  // A GBK character takes two bytes at most and becomes three UTF-8 bytes at most.
  std::string out(bytes.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t converted = iconv(converter, &in, &inLeft, &to, &toLeft);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - toLeft);
  return out;
}

}  // namespace ulvek::platform
