#include "common/version.h"

namespace kavro::common {

// Given to this file alone, so that a new version rebuilds one object.
const char* const kVersion = KAVRO_VERSION;

}  // namespace kavro::common
