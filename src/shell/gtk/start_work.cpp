#include "shell/gtk/start_work.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <utility>

#include "base/thread.h"
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

// What the worker holds: the senders are its alone, so that a worker that
// ends early ends the waits on it at once.
struct Work {
  std::optional<std::string> iconPng;
  std::optional<Sender<PreparedIcon>> icon;
  Sender<bool> fonts;
};

void run(Work& work) {
  if (work.icon) work.icon->send(prepareIcon(*work.iconPng));
  // The first font lookup reads every configuration file and font cache;
  // fontconfig keeps what it read for the whole process, whichever thread
  // asks next. Two readers at once would each read it all.
  work.fonts.send(FcInit() != FcFalse);
}

}  // namespace

PreparedIcon prepareIcon(const std::string& png) {
  PreparedIcon prepared;
  prepared.picture.reset(decodeIcon(png));
  if (!prepared.picture) {
    // Decoded once more for the error text that refuses a tray icon.
    prepared.trayPixmaps = iconPixmaps(Icon{png});
    return prepared;
  }
  prepared.windowSizes = windowIconSizes(prepared.picture.get());
  prepared.trayPixmaps = iconPixmaps(prepared.picture.get());
  return prepared;
}

StartWork beginStartWork(std::optional<std::string> iconPng) {
  auto [fontsSender, fontsReceiver] = makeOneShot<bool>();
  StartWork answers{std::nullopt, std::move(fontsReceiver)};
  auto work = std::make_shared<Work>(Work{std::move(iconPng), std::nullopt, std::move(fontsSender)});
  if (work->iconPng) {
    auto [iconSender, iconReceiver] = makeOneShot<PreparedIcon>();
    work->icon.emplace(std::move(iconSender));
    answers.icon.emplace(std::move(iconReceiver));
  }
  auto task = [work] { run(*work); };
  if (!spawnDetached("start-work", task)) task();
  return answers;
}

}  // namespace tessaly::shell::internal
