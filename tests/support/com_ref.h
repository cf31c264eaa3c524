// Holds one reference to a COM object for a test and releases it when the
// holder goes, so an assertion that ends a test early leaks nothing; and
// reads an object's reference count.
#pragma once

namespace testcom {

template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {}
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(other.Take()) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) Reset(other.Take());
    return *this;
  }

  // Used where the object is, as a pointer to it (as CComPtr is).
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  operator T*() const { return object_; }

  // For a call that hands out a new reference: Create(..., ref.Out()).
  // Whatever was held before is released first.
  T** Out() {
    Reset();
    return &object_;
  }

  // Releases what is held now (once) and holds `object`.
  void Reset(T* object = nullptr) {
    T* old = object_;
    object_ = object;
    if (old) old->Release();
  }

  // Hands the reference back to the caller, who then releases it.
  T* Take() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T* object_ = nullptr;
};

// The reference count of an object, left as it was (AddRef, then Release
// answers the count).
template <class T>
auto References(T* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace testcom
