// The vobx plugin: one element, vobxdemosaic.

#include <gst/gst.h>

#include "gstreamer/vobx_demosaic.h"

namespace {

// GStreamer refuses a plugin whose init function returns FALSE, so the result of the registration
// is passed on as it is.
gboolean pluginInit(GstPlugin* plugin) {
    return GST_ELEMENT_REGISTER(vobxdemosaic, plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vobx,
                  "Demosaicing and colour correction of raw camera frames", pluginInit, VERSION,
                  "MIT/X11", PACKAGE_NAME, ORIGIN)
