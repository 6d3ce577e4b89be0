#pragma once
// The test camera, VobxTestCamera.ax: a capture source that plays raw frames like the platform's
// push source and answers the camera driver's two property sets through IKsPropertySet, so the
// camera link can be exercised without hardware. Tests and programs configure it through
// IVobxTestCamera: every property can be absent, fail, or answer any payload of any size with
// any support flags; the camera records what it was sent, and can keep its memory (payloads and
// answers) in a file so that the settings a filter saves survive the process.
//
// The memory file is named by IVobxTestCamera::SetMemoryFile, or, for a camera created by a
// program that knows nothing of this interface, by the environment variable
// VOBX_TEST_CAMERA_MEMORY at creation.

#include <windows.h>

#include <unknwn.h>

// {557D6A4A-4D35-4B05-A8EC-948E01D21908}
inline constexpr CLSID CLSID_VobxTestCamera = {
    0x557D6A4A, 0x4D35, 0x4B05, {0xA8, 0xEC, 0x94, 0x8E, 0x01, 0xD2, 0x19, 0x08}};
// {910249BD-9342-4003-9080-71915DEE8BF2}
inline constexpr IID IID_IVobxTestCamera = {
    0x910249BD, 0x9342, 0x4003, {0x90, 0x80, 0x71, 0x91, 0x5D, 0xEE, 0x8B, 0xF2}};

// The properties the camera answers: identity (17) and colour matrix (70) of the control set;
// matrix list (item 1) and capability word (item 2) of the list property (4) and the settings
// record (6) of the storage set.
enum VobxTestCameraProperty : ULONG {
    kTestCameraIdentity = 0,
    kTestCameraColourMatrix = 1,
    kTestCameraMatrixList = 2,
    kTestCameraCapabilities = 3,
    kTestCameraSettingsRecord = 4,
    kTestCameraPropertyCount = 5,
};

// How one property answers.
struct VobxTestCameraAnswer {
    BOOL present;         // FALSE: every call answers E_PROP_ID_UNSUPPORTED
    DWORD support;        // QuerySupported's KSPROPERTY_SUPPORT_GET / _SET flags
    HRESULT queryStatus;  // QuerySupported's status
    HRESULT sizeStatus;   // a Get without a buffer: the payload's size and this status
    HRESULT getStatus;    // a Get with a buffer: a failure, or the payload (more data when the
                          // buffer is too small)
    HRESULT setStatus;    // a Set: recorded in every case, then this status
    BOOL setStores;       // a successful Set replaces the payload
};

struct IVobxTestCamera : public IUnknown {
    // Replaces how a property answers; the payload stays.
    virtual HRESULT STDMETHODCALLTYPE SetAnswer(ULONG property,
                                                const VobxTestCameraAnswer* answer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAnswer(ULONG property, VobxTestCameraAnswer* answer) = 0;
    // Replaces the payload a Get returns (size 0 for an empty one).
    virtual HRESULT STDMETHODCALLTYPE SetPayload(ULONG property, const BYTE* bytes, ULONG size) = 0;
    // The payload: size in, the buffer's capacity; out, the payload's size. bytes may be null to
    // ask the size. S_FALSE when the buffer was too small (nothing copied).
    virtual HRESULT STDMETHODCALLTYPE GetPayload(ULONG property, BYTE* bytes, ULONG* size) = 0;
    // What the last Set of the property carried (the same size rules) and how many Sets came.
    virtual HRESULT STDMETHODCALLTYPE GetLastSet(ULONG property, BYTE* bytes, ULONG* size,
                                                 ULONG* count) = 0;
    // Keeps the memory in a file: loads it when the file exists, else writes the current memory;
    // every later change is written. E_FAIL for a file that cannot be read or written.
    virtual HRESULT STDMETHODCALLTYPE SetMemoryFile(LPCWSTR path) = 0;
    // The frames played: subtype (one of the four raw subtypes), geometry, mosaic code
    // (biCompression), and whole frames one after the other. Only while disconnected.
    virtual HRESULT STDMETHODCALLTYPE SetFrames(const GUID* subtype, LONG width, LONG height,
                                                DWORD mosaic, const BYTE* frames, ULONG size) = 0;
};
