#include "vector/kernels.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "vector/kernels_tables.h"

namespace ksmend::vec {

const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::scalar: return "scalar";
    case Isa::sse2: return "sse2";
    case Isa::avx2: return "avx2";
  }
  return "?";
}

namespace {

#if defined(__x86_64__)
// SSE2 is part of x86-64 itself; AVX2 is asked of the processor (and of the
// system, which must save the wide registers).
bool runs_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

const std::array<const Kernels*, 3> all = {&scalar_kernels, &sse2_kernels, &avx2_kernels};
const std::size_t runnable_count = runs_avx2() ? 3 : 2;
#else
const std::array<const Kernels*, 1> all = {&scalar_kernels};
const std::size_t runnable_count = 1;
#endif

}  // namespace

// Starts as the reference, so a call made before the choice below (from
// another file's start-up code) still gets a right answer.
constinit const Kernels* detail::active = &scalar_kernels;

std::span<const Kernels* const> runnable_kernels() {
  return {all.data(), runnable_count};
}

namespace {

// The best table, or the one KSMEND_KERNELS names (scalar, sse2, avx2) if
// this machine runs it: every table gives the same output, so the choice is
// only of speed, and lets the tables be compared end to end or a faulty
// processor's vector unit be kept out. Any other value is ignored.
const Kernels* choose() {
  const std::span<const Kernels* const> runnable = runnable_kernels();
  if (const char* name = std::getenv("KSMEND_KERNELS")) {
    for (const Kernels* k : runnable)
      if (std::strcmp(name, isa_name(k->isa)) == 0) return k;
  }
  return runnable.back();
}

[[maybe_unused]] const bool chosen = (detail::active = choose(), true);

}  // namespace

}  // namespace ksmend::vec
