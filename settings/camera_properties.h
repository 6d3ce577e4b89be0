#pragma once
// The camera driver's two property sets, reached through IKsPropertySet of the capture filter,
// and the property numbers in them. Payloads are in camera_payloads.h and settings_record.h.

#include <windows.h>

namespace vobx::settings {

// Identity (17, Get) and colour matrix (70, QuerySupported and Set); no instance data.
inline constexpr GUID kCameraControlSet = {
    0xB017B3F9, 0x570E, 0x48EE, {0x88, 0xBE, 0x8A, 0x61, 0x34, 0x3F, 0x09, 0x8F}};
// Lists (4, Get, instance: item number and 0) and the filter's settings record (6,
// QuerySupported, Get, Set, instance: the filter's class identifier).
inline constexpr GUID kCameraStorageSet = {
    0x2FC8C9E7, 0x876E, 0x42F0, {0x9D, 0xEE, 0x31, 0x98, 0x42, 0xFD, 0x9E, 0xA9}};

inline constexpr DWORD kIdentityProperty = 17;
inline constexpr DWORD kColourMatrixProperty = 70;
inline constexpr DWORD kListProperty = 4;
inline constexpr DWORD kSettingsRecordProperty = 6;

}  // namespace vobx::settings
