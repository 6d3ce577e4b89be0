#pragma once
// The link to the camera upstream: finding the source filter, identifying the camera through
// its property sets and loading its settings in the fixed order of precedence (camera, model
// defaults in the registry, the camera's registry settings, then settled defaults), saving the
// settings record to it and sending it the colour matrix.
//
// LinkCamera is split so that a caller with a lock over the settings holds it only while state
// changes: ReadCameraLink talks to the driver and the registry and touches no state;
// ApplyCameraLink (link_order.h) changes the state and talks to nothing; the matrix it asks for
// is sent after.

#include <windows.h>

#include <dshow.h>
#include <vobx/colour.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <cstdint>
#include <optional>
#include <span>

#include "settings/camera_payloads.h"
#include "settings/link_order.h"

namespace vobx::settings {

// The source filter at the start of the chain that ends in `peer` (the upstream output pin of
// an input connection), AddRef'd; nullptr when a filter on the way has no owner or an input pin
// that is not connected.
IBaseFilter* FindSourceFilter(IPin* peer);

// Steps 1 to 6 of LinkCamera as reads: readCameraLink (camera_reads.h) over this camera's
// properties and the registry store, each read that gave nothing named on the debug channel.
CameraLinkReadout ReadCameraLink(IKsPropertySet* camera, const CameraState& state);

// The settings record to the camera (property 6); E_FAIL without a camera, else the Set's
// status. An empty record detaches the filter's settings from the camera.
HRESULT SaveCameraSettingsRecord(IKsPropertySet* camera, std::span<const std::uint8_t> record);

// The colour matrix payload to the camera (property 70); its status is not examined.
void SendMatrixToCamera(IKsPropertySet* camera, const ColourPayload& payload);

}  // namespace vobx::settings
