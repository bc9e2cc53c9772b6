#include "cmd/root.h"

#include <cstdio>
#include <string_view>

namespace kavro::cmd {

int Execute(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "version") {
    std::printf("kavro version 0.1.0\n");
    return 0;
  }
  std::fprintf(stderr, "Error: unknown command\n");
  return 1;
}

}  // namespace kavro::cmd
