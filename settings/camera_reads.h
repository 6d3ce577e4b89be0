#pragma once
// The camera link's reads of the driver's properties, over a property the caller supplies: the
// camera link gives one over IKsPropertySet, tests and the fuzz target a scripted camera. What
// the driver answers (statuses, sizes, bytes) is judged here and decoded by camera_payloads.h
// and settings_record.h; the caller only makes the calls.

#include <vobx/records.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "settings/camera_payloads.h"
#include "settings/link_order.h"
#include "settings/registry_values.h"
#include "settings/settings_record.h"

namespace vobx::settings {

// Driver statuses are HRESULTs; these are the values the reads examine.
inline constexpr std::int32_t kNotImplemented = static_cast<std::int32_t>(0x80004001u);
inline constexpr std::uint32_t kSupportGet = 1;  // KSPROPERTY_SUPPORT_GET
inline constexpr std::uint32_t kSupportSet = 2;  // KSPROPERTY_SUPPORT_SET

constexpr bool statusFailed(std::int32_t status) {
    return status < 0;
}
// A driver answers a Get without a buffer with a status whose low 16 bits are ERROR_MORE_DATA.
constexpr bool isMoreData(std::int32_t status) {
    return (static_cast<std::uint32_t>(status) & 0xFFFF) == kStatusMoreData;
}

// What a Get returned: its status and the byte count the driver reported.
struct PropertyAnswer {
    std::int32_t status = 0;
    std::uint32_t returned = 0;
};

// One property of the camera, with its set, number and instance data bound by the caller.
class CameraProperty {
  public:
    // A Get into `buffer` of `size` bytes; the size query passes nullptr and 0.
    virtual PropertyAnswer get(std::uint8_t* buffer, std::uint32_t size) = 0;
    // QuerySupported: its status, the support bits in `support`.
    virtual std::int32_t querySupported(std::uint32_t& support) = 0;

  protected:
    ~CameraProperty() = default;
};

// A Get whose size is asked first: the payload, or nullopt when the size query does not answer
// with the more-data status, `accepted` refuses the size, the Get fails, or it reports more
// than the size or a size `accepted` refuses. A size of 0 is an empty payload without a Get.
// Lets std::bad_alloc through (the buffer is as large as the driver says).
std::optional<std::vector<std::uint8_t>> getSized(CameraProperty& property,
                                                  bool (*accepted)(std::size_t));

// Property 17 into a 16-byte buffer; nullopt when the Get fails or reports fewer than 8 bytes.
std::optional<CameraIdentity> readIdentity(CameraProperty& identity);
// Property 70 is supported for Set.
bool readTakesMatrix(CameraProperty& colourMatrix);
// Item 2 of property 4: exactly 4 bytes reported, else 0.
std::uint32_t readCapabilities(CameraProperty& capabilities);
// Item 1 of property 4, sized first; nullopt when the read or the list is refused.
std::optional<CorrectionMatrixTable> readCameraMatrices(CameraProperty& matrixList);
// Property 6: the QuerySupported status when it fails, kNotImplemented when neither Get nor Set
// is supported; otherwise the record, sized first, into `record` and kRecordLoaded, or
// kRecordNothingLoaded. Lets std::bad_alloc through.
std::int32_t readSettingsRecord(CameraProperty& settingsRecord,
                                std::optional<SettingsRecord>& record);

// A read of the camera link that gave nothing, for the debug channel.
enum class LinkGap {
    kNoIdentity,        // no identity: nothing more is read
    kNoCameraMatrices,  // no matrix list: the registry's matrices are read
    kRecordUnread,      // the camera stores settings, but its record could not be read
};

// What the camera link reads from: the camera's properties, and the registry store's reads for
// a model and a camera (which open their own keys).
class CameraLinkSource {
  public:
    virtual CameraProperty& identity() = 0;        // property 17
    virtual CameraProperty& colourMatrix() = 0;    // property 70
    virtual CameraProperty& capabilities() = 0;    // item 2 of property 4
    virtual CameraProperty& matrixList() = 0;      // item 1 of property 4
    virtual CameraProperty& settingsRecord() = 0;  // property 6
    virtual bool useRegistry(std::uint32_t model, std::uint32_t serial) = 0;
    virtual CorrectionMatrixTable modelMatrices(std::uint32_t model) = 0;
    virtual std::optional<ModelDefaultReads> modelDefaults(std::uint32_t model) = 0;
    virtual CameraSettingsLoad cameraSettings(std::uint32_t model, std::uint32_t serial) = 0;
    virtual void missing(LinkGap gap) = 0;

  protected:
    ~CameraLinkSource() = default;
};

// The reads of LinkCamera in its order: the identity (unless the state says the application
// gave it; without one nothing more is read) and the registry switch for it, matrix support,
// the capability word, the camera's matrix list or else the model's, the settings record, the
// model's defaults and, for a camera the registry keeps settings for, its registry settings.
// An allocation failure of a camera read counts as a failed read; the registry reads let
// std::bad_alloc through.
CameraLinkReadout readCameraLink(CameraLinkSource& source, const CameraState& state);

}  // namespace vobx::settings
