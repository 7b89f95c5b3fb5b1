/*
 * Decides what a page may do from a record of earlier answers and puts what is still open to the
 * user. SitePermissions::request runs decidePermission under the mutex, then replies at once or
 * opens a prompt; answered later stores the answer, writes the file and runs the waiting replies.
 * record_ is shared with the query methods and guarded by mutex_, while pending_ is used without
 * the lock on the main thread. Until manageSitePermissions has run, the free handlers deny.
 */
#include "webhost/site_permissions.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/diag.h"
#include "base/file_write.h"
#include "base/url.h"
#include "signin/stored_cookie.h"
#include "webhost/app_host.h"
#include "webhost/main_window.h"
#include "webhost/navigation.h"

namespace tessaly::webhost {
namespace {

using shell::PermissionKind;
using shell::PermissionState;

struct KindInfo {
  PermissionKind kind;
  std::string_view name;
  std::string_view asks;  // completes "<site> wants to …"
};

// The names are what the file stores and what parsing accepts, so renaming one drops the answers
// saved under the old name. A new kind needs a row here and a larger array count.
constexpr std::array<KindInfo, 10> kKinds = {{
    {PermissionKind::Notifications, "notifications", "show notifications"},
    {PermissionKind::Camera, "camera", "use your camera"},
    {PermissionKind::Microphone, "microphone", "use your microphone"},
    {PermissionKind::ScreenCapture, "screen-capture", "see your screen"},
    {PermissionKind::DeviceInfo, "device-info", "see the names of your cameras and microphones"},
    {PermissionKind::ClipboardRead, "clipboard-read", "read your clipboard"},
    {PermissionKind::Location, "geolocation", "know your location"},
    {PermissionKind::PointerLock, "pointer-lock", "hide and hold your mouse pointer"},
    {PermissionKind::StorageAccess, "storage-access", "use its cookies and stored data inside other pages"},
    {PermissionKind::ProtectedMedia, "protected-media", "play protected content"},
}};

const KindInfo& infoOf(PermissionKind kind) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == kind) return info;
  }
  return kKinds[0];
}

// Screen capture is asked each time: what is shared changes from one call
// to the next. The device names follow the camera and microphone answers.
bool remembered(PermissionKind kind) {
  return kind != PermissionKind::ScreenCapture && kind != PermissionKind::DeviceInfo;
}

// The host of an origin ("https://host:port"), when it is a web origin.
std::optional<std::string> webHostOf(const std::string& origin) {
  auto url = Url::parse(origin);
  if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
  auto host = url->host();
  if (!host || host->empty()) return std::nullopt;
  return std::string(*host);
}

bool fromOwnSite(const std::string& origin, const SiteTest& ownSite) {
  auto host = webHostOf(origin);
  // An empty SiteTest matches no host, so without one every site is denied instead of the call
  // throwing.
  return host && ownSite && ownSite(*host);
}

// The site as the user reads it: the host, with a port that is not the
// default.
std::string siteLabel(const std::string& origin) {
  auto url = Url::parse(origin);
  if (!url || !url->host()) return origin;
  std::string label(*url->host());
  if (url->port()) label += ":" + std::to_string(*url->port());
  return label;
}

std::string requestKey(const std::string& origin, std::vector<PermissionKind> kinds) {
  // Sorting the copy makes the key independent of the order of the kinds: camera with microphone
  // and microphone with camera share one prompt.
  std::ranges::sort(kinds);
  std::string key = origin;
  for (PermissionKind kind : kinds) key += " " + std::string(infoOf(kind).name);
  return key;
}

}  // namespace

bool isProviderSite(std::string_view host) {
  return signin::isProviderDomain(host) || isSignInHost(host) || isAppHost(host);
}

std::string_view permissionKindName(PermissionKind kind) { return infoOf(kind).name; }

std::optional<PermissionKind> permissionKindFromName(std::string_view name) {
  for (const KindInfo& info : kKinds) {
    if (info.name == name) return info.kind;
  }
  if (name == "push") return PermissionKind::Notifications;
  return std::nullopt;
}

std::optional<bool> PermissionRecord::answer(const std::string& origin, PermissionKind kind) const {
  auto site = answers.find(origin);
  if (site == answers.end()) return std::nullopt;
  auto found = site->second.find(std::string(permissionKindName(kind)));
  if (found == site->second.end()) return std::nullopt;
  return found->second;
}

void PermissionRecord::set(const std::string& origin, PermissionKind kind, bool allowed) {
  answers[origin][std::string(permissionKindName(kind))] = allowed;
}

std::string serializePermissions(const PermissionRecord& record) {
  // Starting from an object makes an empty record come out as {} and not as null, which
  // parsePermissions would reject.
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [origin, kinds] : record.answers) {
    if (kinds.empty()) continue;
    for (const auto& [kind, allowed] : kinds) json[origin][kind] = allowed;
  }
  return json.dump(2) + "\n";
}

Result<PermissionRecord> parsePermissions(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return fail("parse: not JSON");
  if (!json.is_object()) return fail("parse: not a JSON object");
  PermissionRecord record;
  for (const auto& [origin, kinds] : json.items()) {
    if (!kinds.is_object() || !webHostOf(origin)) continue;
    for (const auto& [name, allowed] : kinds.items()) {
      auto kind = permissionKindFromName(name);
      // The tests run left to right, so the kind is dereferenced only once it is known. The last
      // one admits the stored spelling alone: "push" maps to Notifications but differs from
      // "notifications", so it is dropped and cannot overwrite that answer.
      if (!kind || !allowed.is_boolean() || !remembered(*kind) || name != permissionKindName(*kind)) continue;
      record.set(origin, *kind, allowed.get<bool>());
    }
  }
  return record;
}

PermissionDecision decidePermission(const shell::PermissionRequest& request, const PermissionRecord& record,
                                    const SiteTest& ownSite) {
  using Kind = PermissionDecision::Kind;
  // An empty list would pass through the loop below without objection and come out as Allow, so it
  // is refused up front.
  if (request.kinds.empty() || !fromOwnSite(request.origin, ownSite)) return {Kind::Deny, {}, true};
  if (request.embedder && !fromOwnSite(*request.embedder, ownSite)) return {Kind::Deny, {}, true};

  // Starts at Allow: one stored refusal denies the whole request, and an unanswered kind turns it
  // into Ask. With the camera allowed and the microphone unanswered, only the microphone is asked
  // about, and the user's yes then grants both.
  PermissionDecision decision{Kind::Allow, {}, true};
  for (PermissionKind kind : request.kinds) {
    if (kind == PermissionKind::DeviceInfo) {
      // The names come with an allowed camera or microphone, as in
      // browsers; a page that has neither learns only that devices exist.
      const bool media = record.answer(request.origin, PermissionKind::Camera).value_or(false) ||
                         record.answer(request.origin, PermissionKind::Microphone).value_or(false);
      if (!media) return {Kind::Deny, {}, true};
      continue;
    }
    if (!remembered(kind)) {
      decision.ask.push_back(kind);
      // One such kind makes the whole answer a one-time one: a camera question asked together with
      // screen capture is not stored either.
      decision.remember = false;
      continue;
    }
    auto answer = record.answer(request.origin, kind);
    if (answer && !*answer) return {Kind::Deny, {}, true};
    if (!answer) decision.ask.push_back(kind);
  }
  if (!decision.ask.empty()) decision.kind = Kind::Ask;
  return decision;
}

PermissionState decidePermissionQuery(const shell::PermissionQuery& query, const PermissionRecord& record,
                                      const SiteTest& ownSite) {
  if (!fromOwnSite(query.origin, ownSite)) return PermissionState::Denied;
  if (!remembered(query.kind)) return PermissionState::Prompt;
  auto answer = record.answer(query.origin, query.kind);
  if (!answer) return PermissionState::Prompt;
  return *answer ? PermissionState::Granted : PermissionState::Denied;
}

shell::PermissionPrompt permissionPrompt(std::string_view appTitle, const std::string& origin,
                                         const std::vector<PermissionKind>& kinds, bool rememberedAnswer) {
  std::vector<PermissionKind> shown = kinds;
  std::string asks;
  // Camera and microphone together read as one thing.
  const bool camera = std::ranges::find(shown, PermissionKind::Camera) != shown.end();
  const bool microphone = std::ranges::find(shown, PermissionKind::Microphone) != shown.end();
  std::vector<std::string> phrases;
  if (camera && microphone) {
    phrases.emplace_back("use your camera and microphone");
    std::erase(shown, PermissionKind::Camera);
    std::erase(shown, PermissionKind::Microphone);
  }
  for (PermissionKind kind : shown) phrases.emplace_back(infoOf(kind).asks);
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    // The last phrase is joined with "and", earlier ones with commas. For three phrases, i = 1
    // gives 2, which is not 3, so a comma; i = 2 gives 3, so "and": the text reads "a, b and c".
    if (i > 0) asks += i + 1 == phrases.size() ? " and " : ", ";
    asks += phrases[i];
  }
  shell::PermissionPrompt prompt;
  prompt.title = std::string(appTitle);
  prompt.text = siteLabel(origin) + " wants to " + asks + ".";
  prompt.text += rememberedAnswer ? "\n\n" + std::string(appTitle) +
                                        " remembers your answer for this site until you sign out."
                                  : "\n\nYou are asked again next time.";
  return prompt;
}

SitePermissions::SitePermissions(std::filesystem::path file, PermissionRecord record, SiteTest ownSite)
    : file_(std::move(file)), ownSite_(std::move(ownSite)), record_(std::move(record)) {}

std::shared_ptr<SitePermissions> SitePermissions::load(std::filesystem::path file, SiteTest ownSite) {
  PermissionRecord record;
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed here. Each failing branch keeps the
    // empty record and leaves the file as it is until the next save.
    if (!in.good() && !in.eof()) {
      diag("kumulo", "read permissions: " + file.string());
    } else if (auto parsed = parsePermissions(text.str())) {
      record = std::move(*parsed);
    } else {
      diag("kumulo", "read permissions: " + parsed.error());
    }
  }
  // Shared ownership is required: request calls shared_from_this, which throws on an object that
  // no shared_ptr owns.
  return std::make_shared<SitePermissions>(std::move(file), std::move(record), std::move(ownSite));
}

void SitePermissions::request(const shell::Window& window, std::string_view appTitle,
                              const shell::PermissionRequest& request, std::function<void(bool allow)> reply) {
  PermissionDecision decision;
  {
    // The lock covers the decision only. It is released before reply runs, since a reply may call
    // back into this object and a std::mutex must not be locked twice by one thread.
    std::lock_guard lock(mutex_);
    decision = decidePermission(request, record_, ownSite_);
  }
  if (decision.kind != PermissionDecision::Kind::Ask) {
    reply(decision.kind == PermissionDecision::Kind::Allow);
    return;
  }
  // The key is built from the kinds still to be asked, not from all requested: camera with
  // microphone, where the camera is already allowed, joins an open prompt for the microphone
  // alone.
  const std::string key = requestKey(request.origin, decision.ask);
  auto& waiting = pending_[key];
  waiting.push_back(std::move(reply));
  if (waiting.size() > 1) return;  // the open prompt answers this one too
  // The reply is queued before the prompt opens, so answered finds it however soon the answer
  // comes. The callback holds a shared_ptr that keeps this object alive meanwhile, and its own
  // copies of origin and kinds, as the request may be gone by then.
  window.askPermission(permissionPrompt(appTitle, request.origin, decision.ask, decision.remember),
                       [self = shared_from_this(), key, origin = request.origin, kinds = decision.ask,
                        remember = decision.remember](shell::PromptAnswer answer) {
                         self->answered(key, origin, kinds, remember, answer);
                       });
}

void SitePermissions::answered(const std::string& key, const std::string& origin,
                               const std::vector<PermissionKind>& kinds, bool remember,
                               shell::PromptAnswer answer) {
  // A prompt closed without an answer denies this time and asks again the
  // next.
  const bool allow = answer == shell::PromptAnswer::Allow;
  // Allowing and refusing are both stored, a dismissal is not. A failed write is only reported;
  // the new answer still holds in memory for this run.
  if (remember && answer != shell::PromptAnswer::Dismissed) {
    std::lock_guard lock(mutex_);
    for (PermissionKind kind : kinds) record_.set(origin, kind, allow);
    if (auto saved = save(record_); !saved) diag("kumulo", "save permissions: " + saved.error());
  }
  auto found = pending_.find(key);
  if (found == pending_.end()) return;
  // The replies are moved out and the entry erased before they run: a reply that makes a new
  // request for the same key then opens a new prompt instead of growing the list being walked.
  auto replies = std::move(found->second);
  pending_.erase(found);
  for (auto& reply : replies) reply(allow);
}

PermissionState SitePermissions::query(const shell::PermissionQuery& query) const {
  std::lock_guard lock(mutex_);
  return decidePermissionQuery(query, record_, ownSite_);
}

std::vector<std::pair<std::string, bool>> SitePermissions::notificationAnswers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, bool>> answers;
  for (const auto& [origin, kinds] : record_.answers) {
    // Reading the file checks only that an origin is a web one, so stored sites are put to the
    // site test again before they are reported.
    if (!fromOwnSite(origin, ownSite_)) continue;
    if (auto answer = record_.answer(origin, PermissionKind::Notifications)) answers.emplace_back(origin, *answer);
  }
  return answers;
}

bool SitePermissions::notificationsAllowed(const std::string& origin) const {
  std::lock_guard lock(mutex_);
  return fromOwnSite(origin, ownSite_) && record_.answer(origin, PermissionKind::Notifications).value_or(false);
}

Result<void> SitePermissions::forgetAll() {
  std::lock_guard lock(mutex_);
  // Memory is cleared first, so the answers are gone for this run even when the write fails and
  // its error is returned.
  record_ = PermissionRecord{};
  return save(record_);
}

PermissionRecord SitePermissions::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

// Takes no lock itself: callers already hold mutex_, which also keeps two writes from overlapping.
// The folder is made first because it may not exist at the first save.
Result<void> SitePermissions::save(const PermissionRecord& record) const {
  if (auto made = createPrivateDirectories(file_.parent_path()); !made) return fail("mkdir: " + made.error());
  return writeFileDurably(file_, serializePermissions(record));
}

std::string originOf(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed || !parsed->host() || parsed->host()->empty()) return {};
  // Rebuilt from scheme, host and port alone, so pages of one site yield the same text whatever
  // their path or query.
  std::string origin = std::string(parsed->scheme()) + "://" + std::string(*parsed->host());
  if (parsed->port()) origin += ":" + std::to_string(*parsed->port());
  return origin;
}

void onPermissionRequest(const shell::App& app, std::string_view appTitle, const shell::PermissionRequest& request,
                         std::function<void(bool allow)> reply) {
  auto permissions = app.tryState<SitePermissions>();
  auto window = app.window(kMainWindowLabel);
  if (!permissions || !window) {
    // Without a record, or a window to prompt over, a reply is still given, so the request does
    // not stay open.
    reply(false);
    return;
  }
  permissions->request(*window, appTitle, request, std::move(reply));
}

PermissionState onPermissionQuery(const shell::App& app, const shell::PermissionQuery& query) {
  auto permissions = app.tryState<SitePermissions>();
  return permissions ? permissions->query(query) : PermissionState::Denied;
}

std::vector<std::pair<std::string, bool>> notificationPermissions(const shell::App& app) {
  auto permissions = app.tryState<SitePermissions>();
  return permissions ? permissions->notificationAnswers() : std::vector<std::pair<std::string, bool>>{};
}

void manageSitePermissions(const shell::App& app) {
  if (app.tryState<SitePermissions>()) return;
  auto base = app.appDataDir();
  // Without a data folder the file is kept in the process's working directory.
  const std::filesystem::path folder = base ? *base : std::filesystem::path(".");
  app.manage(SitePermissions::load(folder / kPermissionsFile));
}

void forgetSitePermissions(const shell::App& app) {
  auto permissions = app.tryState<SitePermissions>();
  if (!permissions) return;
  if (auto done = permissions->forgetAll(); !done) diag("kumulo", "forget permissions: " + done.error());
}

}  // namespace tessaly::webhost
