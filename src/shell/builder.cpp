/*
 * Gathers the pieces of an application and turns them into a running App. The setters move their
 * arguments into a private Parts, and build moves those on into one shared Core. It then starts
 * the backend with hooks that lead back to that Core, and last initialises the facilities, which
 * therefore find a started backend.
 */
#include "shell/internal/core.h"

namespace tessaly::shell {

struct Builder::Parts {
  std::vector<std::unique_ptr<Facility>> facilities;
  SetupStep setup;
  WindowEventHandler windowEventHandler;
  std::vector<std::string> args;
  std::shared_ptr<Clock> clock;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// Facilities add up, and the order of the calls is the order in which they are initialised and
// later told of events. The other setters keep only the last value given.
Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  parts_->facilities.push_back(std::move(facility));
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  parts_->setup = std::move(step);
  return *this;
}
Builder& Builder::onWindowEvent(WindowEventHandler handler) {
  parts_->windowEventHandler = std::move(handler);
  return *this;
}
Builder& Builder::args(std::vector<std::string> args) {
  parts_->args = std::move(args);
  return *this;
}
Builder& Builder::clock(std::shared_ptr<Clock> clock) {
  parts_->clock = std::move(clock);
  return *this;
}

// A null backend is refused before any part is moved, so the builder keeps its parts. After that
// they are moved out, so a builder serves for one build.
Result<App> Builder::build(AppConfig config, std::unique_ptr<Backend> backend) {
  if (!backend) return fail("build: no backend");
  auto core = std::make_shared<internal::Core>();
  core->config = std::move(config);
  core->args = std::move(parts_->args);
  // The system clock lives as long as the process: held, not owned.
  core->clock = parts_->clock ? std::move(parts_->clock) : std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &systemClock());
  core->backend = std::move(backend);
  core->setup = std::move(parts_->setup);
  core->windowEventHandler = std::move(parts_->windowEventHandler);
  core->facilities = std::move(parts_->facilities);

  // The Core owns the backend that receives these hooks. A shared pointer in them could keep both
  // alive forever; with a weak one, a late event finds nothing and is dropped.
  std::weak_ptr<internal::Core> weak = core;
  LoopHooks hooks;
  hooks.ready = [weak] {
    if (auto alive = weak.lock()) alive->onReady();
  };
  hooks.exitRequested = [weak] {
    if (auto alive = weak.lock()) alive->onExitRequested(std::nullopt, false);
  };
  hooks.networkChanged = [weak](bool available) {
    if (auto alive = weak.lock()) alive->app().emit(NetworkChanged{available});
  };
  // Reads core->config because the config parameter has already been moved from.
  BackendSetup setup{core->config.identifier, std::string(kAssetScheme), core->config.assets,
                     core->config.productName, core->config.defaultWindowIcon};
  if (auto started = core->backend->start(setup, std::move(hooks)); !started) {
    return fail("backend: " + started.error());
  }

  App app(core);
  // The first facility that fails ends the build, with its name before the error; those after it
  // are not initialised.
  for (auto& facility : core->facilities) {
    if (auto done = facility->init(app); !done) return fail(std::string(facility->name()) + ": " + done.error());
  }
  return app;
}

}  // namespace tessaly::shell
