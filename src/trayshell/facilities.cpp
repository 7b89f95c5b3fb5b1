/*
 * Turns one options record into an ordered list of facilities and moves them into the application
 * builder. Ownership passes from the options to the list and then to the builder, so an options
 * record serves one call.
 */
#include "trayshell/facilities.h"

#include "shell/facilities/autostart.h"
#include "shell/facilities/opener.h"
#include "trayshell/window_state.h"

namespace tessaly::trayshell {

void AutoShowFacility::onPageLoad(shell::Window& window, const std::string&, shell::PageLoadEvent event) {
  onPageLoadShow(window, event);
}

std::vector<std::unique_ptr<shell::Facility>> trayShellFacilities(TrayShellFacilityOptions options) {
  std::vector<std::unique_ptr<shell::Facility>> facilities;
  facilities.push_back(std::make_unique<shell::OpenerFacility>(std::move(options.openerSchemes)));
  // The second start's arguments and working folder mean nothing here: it
  // only brings the running window forward, with the focus its launcher
  // was granted.
  facilities.push_back(std::make_unique<shell::SingleInstanceFacility>(
      [](shell::App& app, std::vector<std::string>, std::string, std::string activationToken) {
        queueShowMainWindow(app, std::move(activationToken));
      },
      std::move(options.endProcess)));
  facilities.push_back(std::make_unique<shell::AutostartFacility>());
  // Without this test a null pointer would enter the list; with no updater it holds four entries
  // instead of five.
  if (options.updater) facilities.push_back(std::move(options.updater));
  facilities.push_back(std::make_unique<AutoShowFacility>());
  return facilities;
}

shell::Builder& registerTrayShellFacilities(shell::Builder& builder, TrayShellFacilityOptions options) {
  // The loop keeps the returned list alive while each facility is moved out of it.
  for (auto& facility : trayShellFacilities(std::move(options))) builder.facility(std::move(facility));
  return builder;
}

}  // namespace tessaly::trayshell
