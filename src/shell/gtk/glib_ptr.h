// Owning holders for what GLib hands out: objects, variants, strings and
// errors. A call site that keeps one in a holder never frees it by hand, and
// no early return leaks it.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>

namespace tessaly::shell::internal {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// A strong reference to a GObject (a pixbuf, a bus connection, a loader).
template <class T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
// A string GLib allocated and the caller frees.
using CharPtr = std::unique_ptr<gchar, GFree>;

// The out-parameter of a GLib call that can fail, freed when it goes:
//   OwnedError error;
//   if (!g_file_get_contents(path, &data, nullptr, error.out())) return fail(error.text("read"));
class OwnedError {
 public:
  OwnedError() = default;
  OwnedError(const OwnedError&) = delete;
  OwnedError& operator=(const OwnedError&) = delete;
  ~OwnedError() { g_clear_error(&error_); }

  // For the call's GError** parameter; an earlier error is dropped.
  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  bool matches(GQuark domain, gint code) const { return g_error_matches(error_, domain, code) != FALSE; }
  // The error's text, or `otherwise` when the call set none.
  std::string text(std::string_view otherwise) const;

 private:
  GError* error_ = nullptr;
};

// A GLib error as the text the program reports: its message without the
// remote error name the bus puts in front (which a user cannot read), or
// `otherwise` when there is no error or no message.
std::string errorText(const GError* error, std::string_view otherwise);

inline std::string OwnedError::text(std::string_view otherwise) const { return errorText(error_, otherwise); }

}  // namespace tessaly::shell::internal
