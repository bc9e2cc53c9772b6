#include "cmd/exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kavro::cmd {

void ExitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace kavro::cmd
