// The page zoom the user chose with the keys or the wheel, kept across
// restarts in the settings file among the web host's own keys.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace tessaly::webhost {

inline constexpr std::string_view kZoomPreferenceKey = "kumuloZoom";

// The level to start with, from the stored value: 1.0 when there is none,
// or when it is not a number in the zoom range.
double startingZoom(const std::optional<nlohmann::json>& stored);
double storedZoom(const shell::App& app);

// Stores `level`; the page's own size removes the key. Nothing is written
// when the file already holds it. A failed write is reported.
void saveZoom(const shell::App& app, double level);

}  // namespace tessaly::webhost
