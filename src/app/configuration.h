// The program's read-only configuration record: identity, declared windows,
// built-in assets, updater settings and permission table. It is built once
// at start and never changed; the shell gets the part it needs through
// `shellConfig`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/types.h"

namespace tessaly::app {

struct Identity {
  std::string productName;
  std::string version;
  std::string identifier;  // names the application data folder
  std::string publisher;
  std::string description;
};

// A window the program declares. The shell never opens it by itself; the
// setup step builds the main window with the same label, page, title and size.
struct DeclaredWindow {
  std::string label;
  std::string firstPage;
  std::string title;
  int width = 0;
  int height = 0;
  bool createdAtStart = false;
};

// A file compiled into the program, kept Brotli-compressed until served.
struct BuiltInAsset {
  std::string path;  // absolute, "/index.html"
  std::string mimeType;
  std::span<const unsigned char> brotli;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a whole minisign public-key file
  std::string windowsInstallMode;
};

// What pages may ask of the native side. The shell has no bridge from a page
// to native commands at all, so no page, least of all a remote one, can call
// anything; the only entry with an effect is the list of schemes the
// system-browser opener hands to the desktop.
struct Permissions {
  std::vector<std::string> openerSchemes;
};

struct Configuration {
  Identity identity;
  // The product icon, PNG; the application's default window icon, which the
  // tray shows.
  std::string defaultWindowIcon;
  std::vector<DeclaredWindow> windows;
  std::vector<BuiltInAsset> assets;
  UpdaterSettings updater;
  Permissions permissions;
};

// Builds the record from the build settings and the embedded assets.
Configuration buildConfiguration();

// The built-in asset at `path`, decoded; nothing for any other path.
std::optional<shell::Asset> findAsset(const std::vector<BuiltInAsset>& assets,
                                      std::string_view path);

// The part of the record the shell is built with; its asset lookup serves
// the record's assets decoded.
shell::AppConfig shellConfig(const Configuration& config);

}  // namespace tessaly::app
