#ifndef KSMEND_VECTOR_KERNELS_TABLES_H
#define KSMEND_VECTOR_KERNELS_TABLES_H

#include "vector/kernels.h"

// The tables each instruction set's file defines. Only the scalar one
// exists on every machine; the others are built for x86-64 alone.
namespace ksmend::vec {

extern const Kernels scalar_kernels;
#if defined(__x86_64__)
extern const Kernels sse2_kernels;
extern const Kernels avx2_kernels;
#endif

}  // namespace ksmend::vec

#endif
