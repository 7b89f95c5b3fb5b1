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
  std::optional<Sender<TrayPixmaps>> trayPixmaps;
};

void run(Work& work) {
  // The first font lookup reads every configuration file and font cache;
  // fontconfig keeps what it read for the whole process, whichever thread
  // asks next. Two readers at once would each read it all.
  work.fonts.send(FcInit() != FcFalse);
  if (!work.icon || !work.trayPixmaps) return;
  PreparedIcon icon = prepareIcon(*work.iconPng);
  // The picture is only read from now on, here and on the main thread.
  ObjectPtr<GdkPixbuf> picture(icon.picture ? GDK_PIXBUF(g_object_ref(icon.picture.get())) : nullptr);
  work.icon->send(std::move(icon));
  work.trayPixmaps->send(prepareTrayPixmaps(picture.get(), *work.iconPng));
}

// GType registers a type once: the first thread to ask does it while the
// others wait. A type that takes on interfaces, as the picture type does
// (GIcon, GLoadableIcon), also takes GType's lock of class initialisation
// while it registers, and the main thread holds that lock for as long as
// it initialises a class. GTK initialises classes that look the picture
// type up as soon as it opens the display (its accessibility objects), so
// a worker that registered the picture type then would wait for the main
// thread's class, which waits for the worker's type: both for ever, before
// the first window. A picture of one pixel decoded on the thread that
// starts the worker puts every type, class and loader of the worker's
// decoding in place first (the animation types the loader makes, private
// ones among them, included).
void preparePictureTypes() {
  static constexpr char kOnePixelPng[] =
      "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
      "\x89\x00\x00\x00\x0bIDATx\xda\x63\x60\x00\x02\x00\x00\x05\x00\x01\xe9\xfa\xdc\xd8\x00\x00\x00\x00IEND"
      "\xae\x42\x60\x82";
  ObjectPtr<GdkPixbuf> decoded(decodeIcon(std::string(kOnePixelPng, sizeof kOnePixelPng - 1)));
}

}  // namespace

PreparedIcon prepareIcon(const std::string& png) {
  PreparedIcon prepared;
  prepared.picture.reset(decodeIcon(png));
  if (prepared.picture) prepared.windowSizes = windowIconSizes(prepared.picture.get());
  return prepared;
}

TrayPixmaps prepareTrayPixmaps(GdkPixbuf* picture, const std::string& png) {
  // Bytes that are no PNG are decoded once more for the error text.
  return picture != nullptr ? TrayPixmaps(iconPixmaps(picture)) : iconPixmaps(Icon{png});
}

StartWork beginStartWork(std::optional<std::string> iconPng) {
  return beginStartWork(std::move(iconPng),
                        [](std::function<void()> task) { return spawnDetached("start-work", std::move(task)); });
}

StartWork beginStartWork(std::optional<std::string> iconPng, const StartWorker& startWorker) {
  auto [fontsSender, fontsReceiver] = makeOneShot<bool>();
  StartWork answers{std::move(fontsReceiver), std::nullopt, std::nullopt};
  auto work = std::make_shared<Work>(Work{std::move(iconPng), std::nullopt, std::move(fontsSender), std::nullopt});
  if (work->iconPng) {
    preparePictureTypes();
    auto [iconSender, iconReceiver] = makeOneShot<PreparedIcon>();
    work->icon.emplace(std::move(iconSender));
    answers.icon.emplace(std::move(iconReceiver));
    auto [traySender, trayReceiver] = makeOneShot<TrayPixmaps>();
    work->trayPixmaps.emplace(std::move(traySender));
    answers.trayPixmaps.emplace(std::move(trayReceiver));
  }
  auto task = [work] { run(*work); };
  if (!startWorker(task)) task();
  return answers;
}

}  // namespace tessaly::shell::internal
