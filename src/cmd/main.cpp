#include <malloc.h>

#include "cmd/root.h"

int main(int argc, char** argv) {
  // Each reading and formatting thread allocates from an arena of its own, which glibc grows a
  // page or two at a time: hundreds of mprotect calls for a day's file, each of which stalls
  // every other thread's page faults. Grown 8 MiB at a time instead (address space only: the
  // pages still come in as they are touched).
  mallopt(M_TOP_PAD, 8 << 20);
  return kavro::cmd::Execute(argc, argv);
}
