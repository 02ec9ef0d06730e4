#ifndef KSMEND_CHARSET_ICONV_HANDLE_H
#define KSMEND_CHARSET_ICONV_HANDLE_H

#include <iconv.h>

#include <utility>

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

}  // namespace ksmend

#endif
