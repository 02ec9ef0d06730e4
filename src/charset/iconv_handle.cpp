#include "charset/iconv_handle.h"

#include <cerrno>
#include <cstddef>

namespace ksmend {

bool CachedIconv::convert(std::string_view from, std::string_view bytes, ByteSink& out) {
  if (from != from_ || !handle_.ok()) {
    from_.assign(from);
    handle_ = IconvHandle(to_, from_.c_str());
  }
  if (!handle_.ok()) return false;
  iconv_t cd = handle_.get();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial shift state

  // Into a scratch area first, so that a failure halfway writes nothing.
  converted_.clear();
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  bool flushed = false;
  for (;;) {
    const std::size_t room = 4 * in_left + 16;
    char* o = converted_.reserve(room);
    std::size_t out_left = room;
    // The last call, with no input, writes what a stateful charset owes.
    const std::size_t r = in_left > 0 ? iconv(cd, &in, &in_left, &o, &out_left)
                                      : iconv(cd, nullptr, nullptr, &o, &out_left);
    converted_.commit(o);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno != E2BIG) return false;  // bytes that do not fit the charset
      continue;
    }
    if (in_left > 0) continue;
    if (flushed) break;
    flushed = true;
  }
  out.append(converted_.view());
  return true;
}

}  // namespace ksmend
