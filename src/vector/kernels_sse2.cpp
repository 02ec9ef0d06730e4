// The kernels for SSE2, which every x86-64 processor has.

#if defined(__x86_64__)

#include "vector/kernels_simd.h"
#include "vector/kernels_tables.h"
#include "vector/sse2_ops.h"

namespace ksmend::vec {

const Kernels sse2_kernels = kernels_of<Sse2>(Isa::sse2);

}  // namespace ksmend::vec

#endif
