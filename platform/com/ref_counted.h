// The reference count every COM object of the stand-in shares (the Direct3D
// object, the device and what it makes, the D3DX buffers, constant tables,
// fonts and sprites): AddRef and Release written once.
//
// The count is a plain integer, not an atomic. Neither Direct3D 9 without
// D3DCREATE_MULTITHREADED (which the stand-in's CreateDevice refuses) nor D3DX
// lets two threads use an object at once, and nothing in the stand-in hands
// its COM objects to another thread (the sound and capture threads hold
// none), so an atomic count would promise a safety that the objects'
// methods do not give.
#pragma once

#include <windows.h>

namespace standin {

template <typename Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }

  // The count left, as COM documents; at zero the object is gone and may not
  // be used again (the return value is then all a caller may look at).
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) LastReleased();
    return left;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // What the last Release does: destroy the object. Objects that hold a
  // reference on their owner override it to give that back afterwards.
  virtual void LastReleased() { delete this; }

 private:
  ULONG refs_ = 1;
};

}  // namespace standin
