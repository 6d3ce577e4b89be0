#pragma once

// Everything an application of the conversion core uses.
#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/parallel.h>
#include <vobx/records.h>
#include <vobx/tone.h>
