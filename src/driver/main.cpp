#include <malloc.h>

#include "driver/run.h"

int main(int argc, char** argv) {
  // Each file of a tree gets a reader's and a writer's buffer, freed when
  // it is done: with the allocator's default bounds, every such buffer is
  // a pair of system calls (the heap grown, then given back). A few MiB
  // kept for the next file cost no more memory than one large file takes.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  return ksmend::run(argc, argv);
}
