#include "shell/internal/core.h"

namespace tessaly::shell {
namespace {

using internal::Core;

const char* const kNoTray = "no such tray icon";

// A tray operation on the main thread; from another thread it is queued and
// the caller learns only whether it was queued, as for windows.
Result<void> onMain(const std::shared_ptr<Core>& core, const std::string& id,
                    std::function<Result<void>(Backend&, TrayId)> op) {
  if (core->backend->isMainThread()) {
    auto trayId = core->trayIdOf(id);
    if (!trayId) return fail(kNoTray);
    return op(*core->backend, *trayId);
  }
  if (!core->trayIdOf(id)) return fail(kNoTray);
  std::weak_ptr<Core> weak = core;
  bool queued = core->backend->post([weak, id, op = std::move(op)] {
    auto alive = weak.lock();
    if (!alive) return;
    if (auto trayId = alive->trayIdOf(id)) (void)op(*alive->backend, *trayId);
  });
  if (!queued) return fail("queue: event loop has ended");
  return {};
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
  return record ? record->hostAvailable.load() : false;
}

Result<Tray> App::createTray(TrayOptions options) const {
  if (!onMainThread()) return fail("create tray: not on the main thread");
  if (options.id.empty()) return fail("create tray: empty id");
  if (core_->ending) return fail("create tray: the application has ended");
  if (core_->trayIdOf(options.id)) return fail("create tray: id already used: " + options.id);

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
