#pragma once

// Everything an application of the conversion core uses.
#include <vobx/convert.h>
#include <vobx/records.h>
