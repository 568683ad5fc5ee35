#pragma once

// Owning holders for what GLib hands out: each releases its value the way GLib wants it
// released. Include only from .cpp files: GLib's macros clash with Qt's.
#include <memory>
#include <utility>

#include <glib-object.h>

namespace kelvo::platform::glib {

struct ObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
// One reference on a GObject.
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Takes a new reference on `object` (which may be null).
template <class T>
ObjectPtr<T> addRef(T* object) {
  return ObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct Free {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
// Memory to give back with g_free: strings, and structs such as a returned rectangle.
template <class T>
using FreePtr = std::unique_ptr<T, Free>;
using CharPtr = FreePtr<gchar>;

struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
  void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ArrayFree {
  void operator()(GArray* array) const noexcept { g_array_free(array, TRUE); }
};
using ArrayPtr = std::unique_ptr<GArray, ArrayFree>;

// Where a call reports its GError: pass out() to the call; the error is freed with this holder.
class ErrorOut {
 public:
  ErrorOut() = default;
  ErrorOut(ErrorOut&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
  ErrorOut& operator=(ErrorOut&& other) noexcept {
    std::swap(error_, other.error_);
    return *this;
  }
  ~ErrorOut() {
    if (error_ != nullptr) g_error_free(error_);
  }

  GError** out() { return &error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  ErrorPtr release() { return ErrorPtr(std::exchange(error_, nullptr)); }

 private:
  GError* error_ = nullptr;
};

}  // namespace kelvo::platform::glib
