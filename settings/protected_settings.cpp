/*
 * Guards the conversion settings shared by setters, the stream and per-call conversions. A tone
 * change takes a numbered snapshot under the lock, builds its 16-bit table without it and installs
 * the table only if the number is still current. The stream converts under the lock, while a
 * per-call conversion takes copies and runs on those.
 */
#include "settings/protected_settings.h"

#include <vobx/convert.h>

#include <new>
#include <utility>

#include "conversion/pixel_format.h"

namespace vobx::settings {

ProtectedSettings::~ProtectedSettings() {
    // The owner is going away: no other thread reaches the settings any more.
    SettingsHold hold(lock);
    tones.release(settings);
}

void ProtectedSettings::toneChanged(bool sixteenBitInput) {
    // Counted even without a 16-bit input, so that a table still being built from the old record
    // is dropped on arrival.
    ++toneGeneration_;
    if (sixteenBitInput) {
        RefreshToneTable16(settings, tones, isLittleEndian(format.pixelFormat));
    }
}

ProtectedSettings::ToneSnapshot ProtectedSettings::toneSnapshot(bool sixteenBitInput) {
    ToneSnapshot snapshot;
    snapshot.generation = ++toneGeneration_;
    snapshot.littleEndian = isLittleEndian(format.pixelFormat);
    // A record with fewer than 256 entries gets no 16-bit table: a size of 255 leaves `needed`
    // false, and installToneTable then does nothing.
    snapshot.needed = sixteenBitInput && settings.toneTable8 && settings.toneTableSize >= 256;
    if (snapshot.needed) {
        snapshot.record = *settings.toneTable8;
        snapshot.size = settings.toneTableSize;
    }
    return snapshot;
}

void ProtectedSettings::installToneTable(const ToneSnapshot& snapshot) {
    if (!snapshot.needed) {
        return;
    }
    std::unique_ptr<std::uint16_t[]> built(new (std::nothrow) std::uint16_t[kToneTable16Entries]);
    if (!built ||
        !BuildToneTable16(built.get(), snapshot.record, snapshot.size, snapshot.littleEndian)) {
        return;
    }
    std::unique_ptr<std::uint16_t[]> previous;
    {
        SettingsHold hold(lock);
        // If two setters take generations 5 and 6, the table for 5 is dropped here even when it is
        // finished last.
        if (snapshot.generation != toneGeneration_) {
            return;
        }
        previous = tones.installTable16(settings, std::move(built));
    }
    // Freed outside the lock: the stream converts under it, so nothing reads this table now.
}

int ProtectedSettings::convertStream(void* output, const void* input, int depth) {
    SettingsHold hold(lock);
    return converter ? converter->Convert(output, input, depth, format, settings)
                     : ConvertRawFrame(output, input, depth, format, settings);
}

void ProtectedSettings::copyForCall(CallCopy& copy) {
    SettingsHold hold(lock);
    // Minus one marks a choice not yet made. The shared settings are settled, not just the copy,
    // so later users see the same choice.
    if (settings.correctionMatrix == -1 || settings.demosaicMethod == -1) {
        SettleDefaults(settings, camera);
    }
    if (settings.matrixDirty) {
        RebuildColorMatrix(settings, table);
    }
    copy.format = format;
    copy.settings = settings;
    copy.table = table;
    if (settings.toneTable8) {
        copy.tone = *settings.toneTable8;
        // The copied pointer still leads to the owner's record, which may change once the lock is
        // released, so it is turned to the copy's own.
        copy.settings.toneTable8 = &copy.tone;
    }
}

}  // namespace vobx::settings
