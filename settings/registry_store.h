#pragma once
// The filter's settings in the registry under HKEY_LOCAL_MACHINE, below the base key
// "Software\Korvanta Corporation\Tarvo": the "UseRegistry" switch at three levels, the
// correction matrices and defaults of a camera model, and the settings of one camera.
//
// The read* functions only read the registry and return decoded records; the Load* functions
// apply them. Callers that hold a lock over the settings read first, outside it, and apply
// under it. Every registry failure is silent: the read gives nothing and the settings stay.

#include <windows.h>

#include <vobx/colour.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <cstdint>
#include <optional>
#include <span>

#include "settings/link_order.h"
#include "settings/registry_values.h"

namespace vobx::settings {

// Reads the process-wide "UseRegistry" default (a 4-byte REG_DWORD in the base key, non-zero
// for on; off otherwise). The filter calls it from its first construction in the process.
void ReadUseRegistryDefault();

// The access rights used to open keys: KEY_READ or KEY_WRITE, with the 64-bit view on Windows
// 5.1 and later (GetVersionExA, looked up in kernel32.dll each time; without it, no view flag).
REGSAM registryAccess(REGSAM access);

// The switch for one camera: the default, overridden by B\PPPP, overridden by B\PPPP\SSSSSSSS.
// Creates no key.
bool QueryUseRegistry(std::uint32_t model, std::uint32_t serial);

// Opens B\PPPP\SSSSSSSS\Vobx; with KEY_WRITE missing keys are created. The registry error of
// the first step that failed, ERROR_SUCCESS with *key set otherwise.
LONG OpenCameraSettingsKey(std::uint32_t model, std::uint32_t serial, REGSAM access, HKEY* key);

// The values of one camera's key, decoded (all-or-nothing; status as decodeCameraSettings).
CameraSettingsLoad readCameraSettings(std::uint32_t model, std::uint32_t serial);
// readCameraSettings, then applyCameraSettings (link_order.h).
std::int32_t LoadCameraSettings(std::uint32_t model, std::uint32_t serial,
                                ConversionSettings& settings, ToneStore& store);

// Writes one camera's values (encodeCameraSettings, taken where the settings are protected) in
// save order, stopping at the first failure; nothing is written when the key cannot be opened.
void writeCameraSettings(std::uint32_t model, std::uint32_t serial,
                         std::span<const RegistryWrite> writes);
// encodeCameraSettings, then writeCameraSettings. Lets std::bad_alloc through.
void SaveCameraSettings(std::uint32_t model, std::uint32_t serial,
                        const ConversionSettings& settings);

// The correction matrices of a model from B\Matrices\PPPP: empty for models above 65535 or
// without the key; enumeration stops at the first failure, a foreign name or a duplicate slot.
CorrectionMatrixTable readModelMatrices(std::uint32_t model);
// readModelMatrices into the table (every slot replaced), matrixDirty set.
void LoadModelMatrices(std::uint32_t model, CorrectionMatrixTable& table,
                       ConversionSettings& settings);

// The Defaults values of a model, nullopt for models above 65535 or without the key.
std::optional<ModelDefaultReads> readModelDefaults(std::uint32_t model);
void LoadModelDefaults(std::uint32_t model, ConversionSettings& settings);

}  // namespace vobx::settings
