#include "common/log.h"

namespace kavro::logger {

bool g_verbose = false;
bool g_debug = false;

}  // namespace kavro::logger
