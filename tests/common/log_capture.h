#pragma once
// Moved to tests/support/log_capture.h; kept so tests not yet switched over still build.
#include "support/log_capture.h"
