// COM on the calling thread, and the interfaces it hands out, each released
// on every path.
#pragma once

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <objbase.h>

#include <string>
#include <utility>

namespace dorv::platform {

// COM for the calling thread, for as long as this lives.
class ComApartment {
 public:
  ComApartment()
      : ready_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (ready_) CoUninitialize();
  }
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

// One reference to a COM interface, released on every path.
template <class T>
class ComPointer {
 public:
  ComPointer() = default;
  // Takes over a reference the caller holds.
  static ComPointer adopt(T* pointer) {
    ComPointer owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Takes a reference of its own.
  static ComPointer share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  ComPointer(ComPointer&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPointer& operator=(ComPointer&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ~ComPointer() { reset(); }

  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }
  T** out() {
    reset();
    return &pointer_;
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // The same object seen through another of its interfaces; empty when it
  // has not that one.
  template <class U>
  ComPointer<U> as(const IID& iid) const {
    ComPointer<U> other;
    if (pointer_ != nullptr && FAILED(pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.out())))) {
      other.reset();
    }
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

// The system's text for an HRESULT, as for any other error code.
inline std::string hresult_text(HRESULT result) { return win32::error_text(static_cast<DWORD>(result)); }

}  // namespace dorv::platform
