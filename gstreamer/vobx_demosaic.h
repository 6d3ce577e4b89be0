#pragma once

// The vobxdemosaic element: raw Bayer or monochrome frames in, BGR, BGRx, BGRA, grey or
// 64-bit BGRA out, converted by the vobx conversion core.

#include <gst/gst.h>

G_BEGIN_DECLS

GType vobx_demosaic_get_type(void);
#define VOBX_TYPE_DEMOSAIC (vobx_demosaic_get_type())

GST_ELEMENT_REGISTER_DECLARE(vobxdemosaic);

G_END_DECLS
