#ifndef KSMEND_CHARSET_ICONV_HANDLE_H
#define KSMEND_CHARSET_ICONV_HANDLE_H

#include <iconv.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/byte_sink.h"

namespace ksmend {

// An iconv(3) conversion descriptor, closed by its owner; empty when the
// system does not know the pair of charsets.
class IconvHandle {
 public:
  IconvHandle() = default;
  IconvHandle(const char* to, const char* from) {
    const iconv_t cd = iconv_open(to, from);
    // iconv_open(3) says "no" with the descriptor (iconv_t)-1.
    if (cd != reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
      cd_ = cd;
  }
  ~IconvHandle() {
    if (cd_ != nullptr) iconv_close(cd_);
  }
  IconvHandle(IconvHandle&& other) noexcept : cd_(std::exchange(other.cd_, nullptr)) {}
  IconvHandle& operator=(IconvHandle&& other) noexcept {
    std::swap(cd_, other.cd_);
    return *this;
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  [[nodiscard]] bool ok() const { return cd_ != nullptr; }
  [[nodiscard]] iconv_t get() const { return cd_; }

 private:
  iconv_t cd_ = nullptr;
};

// Converts texts to one charset from any other that iconv(3) knows; the
// descriptor of the last source charset stays open, since most texts of a
// folder name the same one.
class CachedIconv {
 public:
  explicit CachedIconv(const char* to) : to_(to) {}

  // Appends `bytes` converted from `from`; false, having written nothing,
  // when iconv(3) does not know the charset or the bytes do not fit it.
  bool convert(std::string_view from, std::string_view bytes, ByteSink& out);

 private:
  const char* to_;
  std::string from_;
  IconvHandle handle_;
  ByteSink converted_;
};

}  // namespace ksmend

#endif
