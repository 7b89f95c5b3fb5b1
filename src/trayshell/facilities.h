// The facilities the tray shell adds to the application builder, in the
// order in which the shell initialises them: the system-browser opener, the
// single instance (a second start brings this window forward), start at
// login, the updater, and the page-load rule that shows the main window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/facilities/single_instance.h"

namespace tessaly::trayshell {

struct TrayShellFacilityOptions {
  // The schemes the system-browser opener may hand to the desktop.
  std::vector<std::string> openerSchemes;
  // The updater facility, which the update flow provides; its place stays
  // empty without one.
  std::unique_ptr<shell::Facility> updater;
  // How a second start of the program ends once it has handed over.
  std::function<void(int status)> endProcess = shell::endProcessNow;
};

// Tells the main window to show when a page has loaded in it, unless it has
// been shown before or is to stay hidden (see onPageLoadShow).
class AutoShowFacility : public shell::Facility {
 public:
  std::string_view name() const override { return "auto-show"; }
  void onPageLoad(shell::Window& window, const std::string& url, shell::PageLoadEvent event) override;
};

// The facilities in their order.
std::vector<std::unique_ptr<shell::Facility>> trayShellFacilities(TrayShellFacilityOptions options);

// Adds them to `builder`, in that order.
shell::Builder& registerTrayShellFacilities(shell::Builder& builder, TrayShellFacilityOptions options);

}  // namespace tessaly::trayshell
