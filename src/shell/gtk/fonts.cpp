// The desktop's own fonts, as fontconfig resolves them: the interface font
// that GTK's settings name (often a generic name such as "Sans", which
// fontconfig turns into an installed family), and a font with colour emoji.
#include <fontconfig/fontconfig.h>

#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/start_work.h"

namespace tessaly::shell::internal {
namespace {

constexpr FcChar32 kGrinningFace = 0x1F600;

std::string familyOf(FcPattern* font) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr) return {};
  return reinterpret_cast<const char*>(family);
}

// The installed family fontconfig picks for `pattern`, once its defaults
// are filled in; `accept` may turn the match down.
template <class Accept>
std::string bestMatch(FcPattern* pattern, Accept accept) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(nullptr, pattern, &result);
  std::string family = font != nullptr && accept(font) ? familyOf(font) : std::string();
  if (font != nullptr) FcPatternDestroy(font);
  FcPatternDestroy(pattern);
  return family;
}

bool hasColourEmoji(FcPattern* font) {
  FcBool colour = FcFalse;
  FcCharSet* chars = nullptr;
  return FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour == FcTrue &&
         FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) == FcResultMatch && FcCharSetHasChar(chars, kGrinningFace);
}

std::string interfaceFamily() {
  std::string configured = "sans-serif";
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    if (name != nullptr) {
      PangoFontDescription* description = pango_font_description_from_string(name);
      const char* family = pango_font_description_get_family(description);
      if (family != nullptr && *family != '\0') configured = family;
      pango_font_description_free(description);
      g_free(name);
    }
  }
  // Pango allows a list of families; fontconfig takes each in turn.
  FcPattern* pattern = FcPatternCreate();
  gchar** families = g_strsplit(configured.c_str(), ",", -1);
  for (gchar** family = families; *family != nullptr; ++family) {
    g_strstrip(*family);
    if (**family != '\0') FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(*family));
  }
  g_strfreev(families);
  return bestMatch(pattern, [](FcPattern*) { return true; });
}

std::string colourEmojiFamily() {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("emoji"));
  FcPatternAddBool(pattern, FC_COLOR, FcTrue);
  std::string family = bestMatch(pattern, hasColourEmoji);
  if (!family.empty()) return family;
  // No "emoji" alias that leads to one: any installed colour font that has
  // the emoji.
  FcPattern* colour = FcPatternCreate();
  FcPatternAddBool(colour, FC_COLOR, FcTrue);
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_COLOR, FC_CHARSET, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, colour, fields);
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont && family.empty(); ++i) {
      if (hasColourEmoji(fonts->fonts[i])) family = familyOf(fonts->fonts[i]);
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(fields);
  FcPatternDestroy(colour);
  return family;
}

}  // namespace

void GtkBackend::awaitFontconfig() {
  if (!fontconfigRead_) return;
  // Whatever the answer, fontconfig is ready for use: a worker that has not
  // finished by now leaves the reading to whoever asks first.
  (void)fontconfigRead_->receive(systemClock(), kStartWorkWait);
  fontconfigRead_.reset();
}

DesktopFonts GtkBackend::desktopFonts() {
  if (!desktopFonts_) {
    awaitFontconfig();
    desktopFonts_ = DesktopFonts{interfaceFamily(), colourEmojiFamily()};
  }
  return *desktopFonts_;
}

}  // namespace tessaly::shell::internal
