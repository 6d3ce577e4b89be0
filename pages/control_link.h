#pragma once
// A page's reference to the filter's control interface: taken on connect under the identity the
// page uses, released on disconnect or when the page goes.

#include <windows.h>

#include "vobx/bayer_to_rgb.h"

namespace vobx::pages {

class ControlLink {
  public:
    ControlLink() = default;
    ControlLink(const ControlLink&) = delete;
    ControlLink& operator=(const ControlLink&) = delete;
    ~ControlLink() { release(); }

    // E_NOINTERFACE when object does not answer iid; a link held before is released either way.
    HRESULT connect(IUnknown* object, REFIID iid);
    // E_UNEXPECTED when no link is held.
    HRESULT disconnect();

    IBayerToRgbControl* get() const { return control_; }
    explicit operator bool() const { return control_ != nullptr; }
    IBayerToRgbControl* operator->() const { return control_; }

  private:
    void release();

    IBayerToRgbControl* control_ = nullptr;
};

}  // namespace vobx::pages
