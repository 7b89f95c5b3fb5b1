// What the provider's pages may do beyond showing themselves: notifications,
// camera and microphone, the clipboard, location, pointer lock, storage
// access and protected media. The user is asked once per site and kind;
// the answer is remembered in "permissions.json" in the application data
// folder, answers the pages' permission queries, and is forgotten at
// sign-out. Pages of other sites (third-party frames, outside links) are
// denied without a question.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/app.h"
#include "shell/types.h"

namespace tessaly::webhost {

inline constexpr std::string_view kPermissionsFile = "permissions.json";

// Which hosts may ask the user at all.
using SiteTest = std::function<bool(std::string_view host)>;

// The provider's own pages: a host of a provider domain, a sign-in host or
// an application host.
bool isProviderSite(std::string_view host);

// The name a kind is stored under ("notifications", "camera", …) and back;
// the Permissions API's names ("geolocation", "push") are read as well.
std::string_view permissionKindName(shell::PermissionKind kind);
std::optional<shell::PermissionKind> permissionKindFromName(std::string_view name);

// The remembered answers: site origin → kind name → allowed.
struct PermissionRecord {
  std::map<std::string, std::map<std::string, bool>> answers;

  std::optional<bool> answer(const std::string& origin, shell::PermissionKind kind) const;
  void set(const std::string& origin, shell::PermissionKind kind, bool allowed);
  bool operator==(const PermissionRecord&) const = default;
};

std::string serializePermissions(const PermissionRecord& record);
// Entries that are not an origin with boolean answers of known kinds are
// dropped; a text that is not a JSON object is an error.
Result<PermissionRecord> parsePermissions(std::string_view text);

// The answer to a request, as plain data.
struct PermissionDecision {
  enum class Kind { Allow, Deny, Ask };
  Kind kind = Kind::Deny;
  // For Ask: the kinds the user is asked about (those without an answer).
  std::vector<shell::PermissionKind> ask;
  // For Ask: whether the answer is remembered.
  bool remember = true;
  bool operator==(const PermissionDecision&) const = default;
};

PermissionDecision decidePermission(const shell::PermissionRequest& request, const PermissionRecord& record,
                                    const SiteTest& ownSite);
shell::PermissionState decidePermissionQuery(const shell::PermissionQuery& query, const PermissionRecord& record,
                                             const SiteTest& ownSite);
// The question put to the user: which site asks for what.
shell::PermissionPrompt permissionPrompt(std::string_view appTitle, const std::string& origin,
                                         const std::vector<shell::PermissionKind>& kinds, bool remembered);

// The record as application state: answers requests and queries on the
// main thread, writes the file after each new answer.
class SitePermissions : public std::enable_shared_from_this<SitePermissions> {
 public:
  SitePermissions(std::filesystem::path file, PermissionRecord record, SiteTest ownSite);

  // Reads `file`; a missing file is an empty record, an unreadable or
  // broken one too (reported on the error stream, then replaced at the
  // next answer).
  static std::shared_ptr<SitePermissions> load(std::filesystem::path file, SiteTest ownSite = isProviderSite);

  // Answers `request` through `reply`: at once from the record, or after
  // the user has answered a prompt over `window`. Requests for the same
  // site and kinds while a prompt is open share its answer. Main thread.
  void request(const shell::Window& window, std::string_view appTitle, const shell::PermissionRequest& request,
               std::function<void(bool allow)> reply);
  shell::PermissionState query(const shell::PermissionQuery& query) const;
  // The remembered notification answers, for the engine's start.
  std::vector<std::pair<std::string, bool>> notificationAnswers() const;
  bool notificationsAllowed(const std::string& origin) const;
  // Forgets every answer and writes the empty record.
  Result<void> forgetAll();

  PermissionRecord record() const;

 private:
  void answered(const std::string& key, const std::string& origin, const std::vector<shell::PermissionKind>& kinds,
                bool remember, shell::PromptAnswer answer);
  Result<void> save(const PermissionRecord& record) const;  // mutex_ held

  std::filesystem::path file_;
  SiteTest ownSite_;
  mutable std::mutex mutex_;
  PermissionRecord record_;
  std::map<std::string, std::vector<std::function<void(bool)>>> pending_;  // main thread only
};

// The origin of a page address ("https://host[:port]"); empty for an
// address without one.
std::string originOf(std::string_view url);

// The main window's handlers; each finds SitePermissions in the
// application state and denies when there is none.
void onPermissionRequest(const shell::App& app, std::string_view appTitle, const shell::PermissionRequest& request,
                         std::function<void(bool allow)> reply);
shell::PermissionState onPermissionQuery(const shell::App& app, const shell::PermissionQuery& query);
std::vector<std::pair<std::string, bool>> notificationPermissions(const shell::App& app);

// Registers SitePermissions read from the application data folder, unless
// one is registered already.
void manageSitePermissions(const shell::App& app);
// Sign-out: every remembered answer goes.
void forgetSitePermissions(const shell::App& app);

}  // namespace tessaly::webhost
