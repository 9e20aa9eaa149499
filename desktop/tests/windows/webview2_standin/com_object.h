// The COM plumbing every object of the stand-in shares: references that are
// released on every path, reference counting, QueryInterface over one
// interface chain, and the out-parameter conventions of WebView2.h.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "webview2_iids.h"

namespace dorv::standin {

// One reference to a COM object; copies take references of their own.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller holds.
  static ComRef adopt(T* pointer) {
    ComRef owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Takes a reference of its own.
  static ComRef share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  ComRef(const ComRef& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  // An object seen through one of the interfaces it derives from.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComRef(ComRef<U> other) : pointer_(other.detach()) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  T** out() {
    reset();
    return &pointer_;
  }
  // Lets go of the reference without releasing it: it is the caller's now.
  T* detach() { return std::exchange(pointer_, nullptr); }

  // Hands a reference of its own to a caller's [out] parameter, which COM
  // makes that caller's to release.
  template <class U>
  HRESULT give(U** out) const {
    if (out == nullptr) return E_POINTER;
    *out = pointer_;
    if (pointer_ != nullptr) pointer_->AddRef();
    return S_OK;
  }

 private:
  T* pointer_ = nullptr;
};

// Where a reference taken or let go is reported, to see it made off the UI
// thread: the stand-in's note_thread (standin.h) in the stand-in itself,
// nothing in a test that builds its own objects.
inline void (*note_reference)(std::string_view what) = nullptr;

// A COM object whose interfaces form one chain: `Interface` and the
// interfaces it derives from, `Also`. Every object here lives on the UI
// thread, like the runtime's own, so the count needs no atomics.
//
// COM objects end through Release, never through a pointer to one of their
// interfaces, so the interfaces' lack of a virtual destructor does not
// matter; ours is virtual for the derived objects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, class... Also>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface) || ((iid == __uuidof(Also)) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (note_reference != nullptr) note_reference(std::string("AddRef ") + typeid(Interface).name());
    return ++references_;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (note_reference != nullptr) note_reference(std::string("Release ") + typeid(Interface).name());
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  ULONG references_ = 1;
};
#pragma GCC diagnostic pop

// A new object with the one reference its maker owns.
template <class T, class... Arguments>
ComRef<T> make(Arguments&&... arguments) {
  return ComRef<T>::adopt(new T(std::forward<Arguments>(arguments)...));
}

// A string for the caller, in memory the caller frees with CoTaskMemFree.
inline HRESULT give_string(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

template <class T>
HRESULT give_value(T value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// A string the program handed in; null stays empty.
inline std::wstring taken(LPCWSTR text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

}  // namespace dorv::standin
