#pragma once
// The filter's settings behind their lock: the frame format, the conversion settings with their
// tone storage, the correction matrix table, the camera state and the parallel converter, with
// the operations that reach them from several threads: a change (the members written under a
// SettingsHold), a tone change, the stream conversion and the per-call copy. Portable, so that
// ThreadSanitizer watches this code natively.
//
// The lock is the innermost: nothing that takes another lock, calls a COM object, the camera
// driver or the registry runs while it is held. The stream conversion holds it across the
// conversion, so a conversion never sees a half-written setting and a setter waits at most for
// one frame. A tone change holds it only to copy the record and to swap the 16-bit table built
// from that copy, so a setter called in a loop does not starve the stream.

#include <vobx/colour.h>
#include <vobx/parallel.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "settings/camera_payloads.h"
#include "settings/thread_annotations.h"

namespace vobx::settings {

class VOBX_CAPABILITY("mutex") SettingsLock {
  public:
    void lock() VOBX_ACQUIRE() { mutex_.lock(); }
    void unlock() VOBX_RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Holds a SettingsLock for a scope.
class VOBX_SCOPED_CAPABILITY SettingsHold {
  public:
    explicit SettingsHold(SettingsLock& lock) VOBX_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~SettingsHold() VOBX_RELEASE() { lock_.unlock(); }
    SettingsHold(const SettingsHold&) = delete;
    SettingsHold& operator=(const SettingsHold&) = delete;

  private:
    SettingsLock& lock_;
};

class ProtectedSettings {
  public:
    // What a tone change's 16-bit table is built from, taken under the lock when the record
    // changed; `needed` when the input is connected with 16-bit samples and a record is present.
    struct ToneSnapshot {
        bool needed = false;
        ToneTable record{};
        std::int32_t size = 0;
        bool littleEndian = false;
        std::uint64_t generation = 0;
    };

    // A per-call conversion's own copies; settings.toneTable8 points into tone, so the copy
    // stays where it was filled.
    struct CallCopy {
        RawFrameFormat format{};
        ConversionSettings settings;
        CorrectionMatrixTable table;
        ToneTable tone{};

        CallCopy() = default;
        CallCopy(const CallCopy&) = delete;
        CallCopy& operator=(const CallCopy&) = delete;
    };

    ProtectedSettings() = default;
    ~ProtectedSettings();
    ProtectedSettings(const ProtectedSettings&) = delete;
    ProtectedSettings& operator=(const ProtectedSettings&) = delete;

    // A tone record changed (lock held): the 16-bit table, while `sixteenBitInput` is connected,
    // rebuilt in place at once, and any table still being built from an older record dropped.
    void toneChanged(bool sixteenBitInput) VOBX_REQUIRES(lock);
    // A tone setter's record changed (lock held): what its 16-bit table is built from.
    ToneSnapshot toneSnapshot(bool sixteenBitInput) VOBX_REQUIRES(lock);
    // The 16-bit table built from the snapshot outside the lock and put in place under it,
    // unless the record changed again meanwhile (then a later change builds it). Until then
    // conversions use the previous table, whole; a table that cannot be allocated or built leaves
    // it in use.
    void installToneTable(const ToneSnapshot& snapshot) VOBX_EXCLUDES(lock);

    // The stream conversion of one frame, through the parallel converter when there is one:
    // ConvertRawFrame's result.
    int convertStream(void* output, const void* input, int depth) VOBX_EXCLUDES(lock);

    // The per-call conversion's copies: the unset defaults settled as the next connection would,
    // the matrix brought up to date, then the format, the settings, the table and the tone record
    // copied, so the conversion runs on them outside the lock.
    void copyForCall(CallCopy& copy) VOBX_EXCLUDES(lock);

    SettingsLock lock;
    // The input frame, filled when the input type is set; kept when the input disconnects.
    RawFrameFormat format VOBX_GUARDED_BY(lock){};
    ConversionSettings settings VOBX_GUARDED_BY(lock);
    ToneStore tones VOBX_GUARDED_BY(lock);
    CorrectionMatrixTable table VOBX_GUARDED_BY(lock);
    CameraState camera VOBX_GUARDED_BY(lock);
    // Runs while a large-frame input is connected.
    std::unique_ptr<ParallelConverter> converter VOBX_GUARDED_BY(lock);

  private:
    // Counts changes of the tone record, so a 16-bit table built from an older record is dropped.
    std::uint64_t toneGeneration_ VOBX_GUARDED_BY(lock) = 0;
};

}  // namespace vobx::settings
