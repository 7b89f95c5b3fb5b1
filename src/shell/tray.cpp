/*
 * Creates tray icons and hands out handles that change them by name. A Tray holds the shared core
 * and an id string, not the backend's own id; setMenu and setVisible go through onMain, which
 * turns the string into a TrayId just before the backend call. createTray builds the record and
 * adds it to the core's list under its mutex.
 */
#include "shell/internal/core.h"
#include "shell/main_thread.h"

namespace tessaly::shell {
namespace {

using internal::Core;

const char* const kNoTray = "no such tray icon";

// A tray operation on the main thread; from another thread it is queued and
// the caller learns only whether it was queued, as for windows.
Result<void> onMain(const std::shared_ptr<Core>& core, const std::string& id,
                    std::function<Result<void>(Backend&, TrayId)> op) {
  if (!core->trayIdOf(id)) return fail(kNoTray);
  std::weak_ptr<Core> weak = core;
  // The id is looked up again when the operation runs, since the tray or the whole core may be
  // gone by then; the weak pointer keeps a queued operation from prolonging the core's life.
  return runOnMain(*core->backend, [weak, id, op = std::move(op)]() -> Result<void> {
    auto alive = weak.lock();
    auto trayId = alive ? alive->trayIdOf(id) : std::nullopt;
    if (!trayId) return fail(kNoTray);
    return op(*alive->backend, *trayId);
  });
}

}  // namespace

App Tray::app() const { return App(core_); }

Result<void> Tray::setMenu(Menu menu) const {
  return onMain(core_, id_, [menu = std::move(menu)](Backend& b, TrayId id) { return b.setTrayMenu(id, menu); });
}

Result<void> Tray::setVisible(bool visible) const {
  return onMain(core_, id_, [visible](Backend& b, TrayId id) { return b.setTrayVisible(id, visible); });
}

bool Tray::hostAvailable() const {
  auto record = core_->trayRecordOf(id_);
  // Answered on the calling thread; an unknown id reads as false, the same as no host.
  return record ? record->hostAvailable.load() : false;
}

Result<Tray> App::createTray(TrayOptions options) const {
  if (!onMainThread()) return fail("create tray: not on the main thread");
  if (options.id.empty()) return fail("create tray: empty id");
  if (core_->ending) return fail("create tray: the application has ended");
  if (core_->trayIdOf(options.id)) return fail("create tray: id already used: " + options.id);

  // The id is copied, not moved, because the record's label is taken from it below.
  TraySpec spec{options.id, std::move(options.icon), std::move(options.tooltip), std::move(options.menu),
                options.menuOnLeftClick};
  auto record = std::make_shared<internal::TrayRecord>();
  record->label = options.id;
  record->onMenuItem = std::move(options.onMenuItem);
  record->onIconEvent = std::move(options.onIconEvent);
  record->onHostAvailable = std::move(options.onHostAvailable);

  auto id = core_->backend->createTray(spec, core_->trayCallbacksFor(record));
  if (!id) return fail(id.error());
  record->id = *id;
  {
    // Only a tray the backend has made is listed, so a failed creation adds no entry.
    std::lock_guard lock(core_->traysMutex);
    core_->trays.push_back(record);
  }
  return Tray(core_, record->label);
}

std::optional<Tray> App::trayById(std::string_view id) const {
  if (!core_->trayIdOf(id)) return std::nullopt;
  return Tray(core_, std::string(id));
}

const std::optional<Icon>& App::defaultWindowIcon() const { return core_->config.defaultWindowIcon; }

}  // namespace tessaly::shell
