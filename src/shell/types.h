// Plain records that cross the boundary between the application shell, its
// backends and the program: page loads, window and run events, downloads,
// page scripts and built-in assets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell {

// The top frame's loads: a load began, went on to another address (a
// redirect) before the page came, or has finished. Frames inside the page
// report none of these.
enum class PageLoadEvent { Started, Redirected, Finished };

// Which frames a document-creation script runs in.
enum class FrameScope { AllFrames, MainFrameOnly };

// Where a script runs. The page's world is where the page's own scripts
// run. The program's world shares each document with the page but not its
// script globals: the page can neither read nor call what runs there, and
// only there, in the top frame, is `tessalyHost.post(text)` defined, which
// hands `text` to the web view's host-message callback. (An engine without
// separate worlds offers the call to the top frame's page itself, never to
// the frames inside it.)
enum class ScriptWorld { Page, Program };

struct UserScript {
  std::string source;
  FrameScope scope = FrameScope::AllFrames;
  ScriptWorld world = ScriptWorld::Page;
};

struct Rgba {
  std::uint8_t red = 255, green = 255, blue = 255, alpha = 255;
};

// What a window shows, drawn by the shell itself, from the moment it is
// mapped until its web view has painted a page: starting the web engine's
// processes takes far longer than showing a window.
struct Placeholder {
  std::string text;  // one line, centred, shown as it is (no markup)
  Rgba background;
  Rgba foreground{0, 0, 0, 255};
};

// Font families of the desktop, each empty when the desktop names none.
struct DesktopFonts {
  std::string text;        // the interface font
  std::string colorEmoji;  // a font with colour emoji
  bool operator==(const DesktopFonts&) const = default;
};

// A font family that pages name but no desktop here has, drawn instead in
// the first of its stand-ins that is installed (else in the desktop's
// default sans-serif font).
struct FontAlias {
  std::string family;
  std::vector<std::string> standIns;
  bool operator==(const FontAlias&) const = default;
};

// A file compiled into the program and served by the shell's asset scheme.
struct Asset {
  std::string mimeType;
  std::string bytes;
};

// Looks a built-in asset up by its absolute path ("/index.html").
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// A page's request for a new window, which the web view never opens itself.
struct NewWindowRequest {
  std::string url;
  // It follows the user's click or key press, as the engine reports it (a
  // script run by a timer or a network answer has none).
  bool userGesture = false;
};

// A download as the web view reports it. At the request the handler may
// replace `destination` (before any byte is written); at the finish
// `destination` holds the final path when there is one.
struct DownloadEvent {
  enum class Kind { Requested, Finished };
  Kind kind = Kind::Requested;
  std::string url;
  std::optional<std::filesystem::path> destination;
  bool success = false;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Focused, Destroyed };
  explicit WindowEvent(Kind k, bool isFocused = false) : kind(k), focused(isFocused) {}

  Kind kind;
  bool focused = false;  // for Focused: gained (true) or lost (false)

  // Only meaningful for CloseRequested: keeps the window open.
  void preventClose() { closePrevented_ = true; }
  bool closePrevented() const { return closePrevented_; }

 private:
  bool closePrevented_ = false;
};

struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit };
  explicit RunEvent(Kind k, std::optional<int> status = std::nullopt, bool isRestart = false)
      : kind(k), code(status), restart(isRestart) {}

  Kind kind;
  std::optional<int> code;  // the status asked for; none for a request from the system
  bool restart = false;     // a restart request cannot be held back

  // Holds an exit request back; has no effect on a restart request.
  void preventExit() {
    if (!restart) exitPrevented_ = true;
  }
  bool exitPrevented() const { return exitPrevented_; }

 private:
  bool exitPrevented_ = false;
};

// A message box: a title, a text and one OK button, owned by no window. The
// kind picks the icon; the program only shows information.
enum class MessageKind { Info };
struct MessageDialog {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  bool operator==(const MessageDialog&) const = default;
};

enum class KnownFolder { RoamingAppData, Downloads };

// An image for the tray or a window, as PNG bytes.
struct Icon {
  std::string png;
};

enum class MouseButton { Left, Right, Middle };

// What the pointer did to the tray icon.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  bool buttonUp = true;  // Click: the release (true) or the press (false)
  // The desktop's permission for the window that the click brings forward
  // to take the focus (a Wayland activation token); empty when it gave none.
  std::string activationToken{};
};

// What a page may ask the user for. One request can ask for more than one
// (a call for camera and microphone together).
enum class PermissionKind {
  Notifications,
  Camera,
  Microphone,
  ScreenCapture,
  DeviceInfo,  // the names of cameras and microphones
  ClipboardRead,
  Location,
  PointerLock,
  StorageAccess,  // a frame's cookies and storage under another site
  ProtectedMedia,
};

// A permission request of a page. `origin` is the asking site as
// "scheme://host[:port]"; `embedder` is the site of the top page when the
// engine tells it apart from the asking one (a frame's storage access).
struct PermissionRequest {
  std::vector<PermissionKind> kinds;
  std::string origin;
  std::optional<std::string> embedder;
};

// The Permissions API's three answers.
enum class PermissionState { Granted, Denied, Prompt };

// A page's question about a permission (navigator.permissions.query).
struct PermissionQuery {
  PermissionKind kind = PermissionKind::Notifications;
  std::string origin;
};

// The native question put to the user: Allow or Deny.
struct PermissionPrompt {
  std::string title;
  std::string text;
};
// The user's answer; Dismissed when the prompt went without one (closed,
// its window gone, or it could not be shown).
enum class PromptAnswer { Allow, Deny, Dismissed };

// A notification a page shows (new Notification(...)). `click` tells the
// page the user clicked it; `onClose` is given what to run when the page
// closes it (or the engine drops it); both only while the page's
// notification lives.
struct PageNotification {
  std::string title;
  std::string body;
  std::string pageUrl;
  std::function<void()> click;
  std::function<void(std::function<void()>)> onClose;
};

// The top frame's page could not be loaded.
struct LoadFailure {
  enum class Kind {
    Network,    // no network, name not resolved, refused, dropped, timed out
    Tls,        // the server's certificate or the TLS handshake failed
    Cancelled,  // stopped, replaced by another load, or turned into a download
    Other,      // a policy decision, an unsupported scheme, a plug-in
  };
  Kind kind = Kind::Other;
  std::string url;
  std::string message;
};

// A desktop notification with a click: `activated` runs when the user
// clicks it, with the activation token the notification service gave for
// the click (empty when it gave none); `closed` when it goes away for any
// reason. Both on the main thread.
using NotificationId = std::uint64_t;
struct NotificationActions {
  std::function<void(const std::string& activationToken)> activated;
  std::function<void()> closed;
};

}  // namespace tessaly::shell
