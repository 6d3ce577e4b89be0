#include "tests/platform/support.h"
