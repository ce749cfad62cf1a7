/*
 * Ties Win32 handles, memory, device contexts, GDI selections and COM references to C++ scope, so
 * an early return still releases them. Owned carries the general case, with the release function
 * and the empty value as template arguments that the aliases fill in; the later classes keep state
 * of their own. Order matters between them: locals die in reverse order of declaration, so a
 * Selection belongs after its device context and object, and a ComPtr after its ComApartment.
 */
#pragma once
// One small owner per Win32 resource: each closes what it holds exactly once.
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace win {

// A value with a release function and an invalid sentinel.
template <class T, auto Release, T Invalid = T{}>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T v) : v_(v) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // The source is left at Invalid, so its destructor releases nothing and the value keeps a single
  // owner.
  Owned(Owned&& o) noexcept : v_(std::exchange(o.v_, Invalid)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      reset();
      v_ = std::exchange(o.v_, Invalid);
    }
    return *this;
  }
  T get() const { return v_; }
  // For calls that return a resource through a pointer: the old value is released first, since the
  // callee overwrites v_ without looking at it.
  T* put() {
    reset();
    return &v_;
  }
  // Gives up ownership without calling Release; from here the caller must free the value.
  T release() { return std::exchange(v_, Invalid); }
  explicit operator bool() const { return v_ != Invalid; }
  void reset(T v = Invalid) {
    if (v_ != Invalid) Release(v_);
    v_ = v;
  }

 private:
  T v_ = Invalid;
};

// These wrappers are the Release arguments of the aliases below. They drop the result, so a failed
// release goes unnoticed.
inline void closeHandle(HANDLE h) { CloseHandle(h); }
inline void closeKey(HKEY k) { RegCloseKey(k); }
inline void deleteDC(HDC dc) { DeleteDC(dc); }
inline void destroyMenu(HMENU m) { DestroyMenu(m); }
inline void unhook(HHOOK h) { UnhookWindowsHookEx(h); }
inline void destroyIcon(HICON i) { DestroyIcon(i); }
inline void deleteRgn(HRGN r) { DeleteObject(r); }
inline void localFree(HLOCAL p) { LocalFree(p); }
inline void coFree(void* p) { CoTaskMemFree(p); }

// Process, thread and event handles (zero means none).
using Handle = Owned<HANDLE, closeHandle, nullptr>;
// CreateFile results (INVALID_HANDLE_VALUE means none).
class File : public Owned<HANDLE, closeHandle, nullptr> {
 public:
  File() = default;
  // The failure value is mapped to null, so the inherited bool test and reset need to know only
  // one empty value.
  explicit File(HANDLE h) : Owned(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
};
using RegKey = Owned<HKEY, closeKey, nullptr>;
using MemDC = Owned<HDC, deleteDC, nullptr>;  // AutoDeleteDC
using Menu = Owned<HMENU, destroyMenu, nullptr>;
using Hook = Owned<HHOOK, unhook, nullptr>;
using Icon = Owned<HICON, destroyIcon, nullptr>;
using Region = Owned<HRGN, deleteRgn, nullptr>;
using LocalMem = Owned<HLOCAL, localFree, nullptr>;
using CoMem = Owned<void*, coFree, nullptr>;

// GetDC / ReleaseDC pair (ScopedGetDC).
class WindowDC {
 public:
  explicit WindowDC(HWND w) : w_(w), dc_(GetDC(w)) {}
  ~WindowDC() {
    // ReleaseDC needs the window the context came from, which is why w_ is kept beside it.
    if (dc_) ReleaseDC(w_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND w_;
  HDC dc_;
};

// Any GDI object: pen, brush, font, bitmap (ScopedGdiObj).
template <class T>
class GdiObj {
 public:
  GdiObj() = default;
  explicit GdiObj(T o) : o_(o) {}
  ~GdiObj() {
    if (o_) DeleteObject(o_);
  }
  GdiObj(const GdiObj&) = delete;
  GdiObj& operator=(const GdiObj&) = delete;
  GdiObj(GdiObj&& o) noexcept : o_(std::exchange(o.o_, nullptr)) {}
  T get() const { return o_; }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  T o_ = nullptr;
};

// SelectObject undone at scope end.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ o) : dc_(dc), old_(SelectObject(dc, o)) {}
  ~Selection() {
    // Puts the previous object back, because a GDI object must not be deleted while it is still
    // selected into a device context.
    if (old_) SelectObject(dc_, old_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// COM interface pointer (ScopedComPtr).
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// CoInitializeEx / CoUninitialize on this thread.
class ComApartment {
 public:
  // S_FALSE, meaning COM was already initialised on this thread, also counts as success and needs
  // its own CoUninitialize; a failed call must not be paired with one.
  explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) : ok_(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace win
