// Cookies of a web view: the listing, deleting and clearing the program asks
// for, and the cookie jar whose steps map one to one onto WebKit's cookie
// manager and libsoup's cookies. WebKit answers every cookie request
// asynchronously; each answer comes back on the main loop.
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "shell/cookie_jar.h"
#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

// The operations below that hand their callback to WebKit put a `Done` on the heap and pass it as
// the `gpointer` user data. The C-style completion lambda takes it back into a `unique_ptr`, so it
// is freed on every path out of the lambda.
template <class T>
using Done = std::function<void(Result<T>)>;

// The result is borrowed and may be null, so callers test it before use. Whoever needs the manager
// beyond the current call takes a reference of its own, as GtkCookieJar and watchCookies do.
WebKitCookieManager* cookieManagerOf(GtkView& view) {
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view.webView);
  return data != nullptr ? webkit_website_data_manager_get_cookie_manager(data) : nullptr;
}

WebCookie::SameSite sameSiteOf(SoupSameSitePolicy policy) {
  switch (policy) {
    case SOUP_SAME_SITE_POLICY_NONE:
      return WebCookie::SameSite::None;
    case SOUP_SAME_SITE_POLICY_STRICT:
      return WebCookie::SameSite::Strict;
    case SOUP_SAME_SITE_POLICY_LAX:
      break;
  }
  // Lax is also the answer for a policy value that no case names. Unspecified is never reported
  // from here.
  return WebCookie::SameSite::Lax;
}

// The reverse of sameSiteOf except for Unspecified, which libsoup's policy has no value for: a
// cookie set as Unspecified is listed as Lax afterwards.
SoupSameSitePolicy policyOf(WebCookie::SameSite kind) {
  switch (kind) {
    case WebCookie::SameSite::None:
      return SOUP_SAME_SITE_POLICY_NONE;
    case WebCookie::SameSite::Strict:
      return SOUP_SAME_SITE_POLICY_STRICT;
    case WebCookie::SameSite::Lax:
    case WebCookie::SameSite::Unspecified:
      break;
  }
  return SOUP_SAME_SITE_POLICY_LAX;
}

// Copies everything out of the libsoup cookie, so the caller may free it as soon as this returns.
// A missing name or value becomes an empty string, while a missing domain or path stays nullopt
// and can be told apart from an empty one.
WebCookie toWebCookie(SoupCookie* cookie) {
  WebCookie out;
  const char* name = soup_cookie_get_name(cookie);
  const char* value = soup_cookie_get_value(cookie);
  const char* domain = soup_cookie_get_domain(cookie);
  const char* path = soup_cookie_get_path(cookie);
  out.name = name != nullptr ? name : "";
  out.value = value != nullptr ? value : "";
  if (domain != nullptr) out.domain = domain;
  if (path != nullptr) out.path = path;
  // A session cookie has no expiry date; `expires` then stays nullopt.
  if (GDateTime* expires = soup_cookie_get_expires(cookie); expires != nullptr) {
    // The fraction of a second is dropped; nothing finer than seconds is kept.
    out.expires = std::chrono::sys_seconds(std::chrono::seconds(g_date_time_to_unix(expires)));
  }
  out.httpOnly = soup_cookie_get_http_only(cookie) != FALSE;
  out.secure = soup_cookie_get_secure(cookie) != FALSE;
  out.sameSite = sameSiteOf(soup_cookie_get_same_site_policy(cookie));
  return out;
}

// libsoup copies what it is given as C strings: an embedded NUL would cut a
// text short without a word.
bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Owns its libsoup cookie, so dropping the object without adding it frees the cookie. Copying is
// ruled out because two owners would free the same cookie twice.
class SoupPendingCookie final : public PendingCookie {
 public:
  explicit SoupPendingCookie(SoupCookie* cookie) : cookie_(cookie) {}
  ~SoupPendingCookie() override { soup_cookie_free(cookie_); }
  SoupPendingCookie(const SoupPendingCookie&) = delete;
  SoupPendingCookie& operator=(const SoupPendingCookie&) = delete;

  SoupCookie* get() const { return cookie_; }

 private:
  SoupCookie* cookie_;
};

// The cast is unchecked: the cookie must come from create() of a GtkCookieJar, which makes nothing
// but SoupPendingCookie objects.
SoupCookie* soupOf(PendingCookie& cookie) { return static_cast<SoupPendingCookie&>(cookie).get(); }

// Holds its own reference to the cookie manager, so the jar can be kept and used after the call
// that handed it out has returned.
class GtkCookieJar final : public CookieJar {
 public:
  explicit GtkCookieJar(WebKitCookieManager* manager)
      : manager_(WEBKIT_COOKIE_MANAGER(g_object_ref(manager))) {}
  ~GtkCookieJar() override { g_object_unref(manager_); }
  GtkCookieJar(const GtkCookieJar&) = delete;
  GtkCookieJar& operator=(const GtkCookieJar&) = delete;

  Result<std::unique_ptr<PendingCookie>> create(const std::string& name, const std::string& value,
                                                const std::string& domain, const std::string& path) override {
    if (holdsNul(name) || holdsNul(value) || holdsNul(domain) || holdsNul(path))
      return fail("a text holds a NUL character");
    // -1: no Max-Age; the expiry comes with setExpires.
    SoupCookie* cookie = soup_cookie_new(name.c_str(), value.c_str(), domain.c_str(), path.c_str(), -1);
    if (cookie == nullptr) return fail("libsoup made no cookie");
    return std::make_unique<SoupPendingCookie>(cookie);
  }

  Result<void> setExpires(PendingCookie& cookie, double secondsSinceEpoch) override {
    // Tested before the conversion to an integer, because converting NaN, an infinity or a value
    // too large for gint64 is undefined behaviour. Both limits are themselves accepted:
    // 253402300799.0 passes, 253402300799.5 does not.
    if (!std::isfinite(secondsSinceEpoch) || secondsSinceEpoch < -62135596800.0 ||
        secondsSinceEpoch > 253402300799.0)
      return fail("expiry out of range");
    // Rounding down goes the same way on both sides of 1970: 10.9 gives 10 and -0.5 gives -1,
    // where a bare cast would turn -0.5 into 0.
    GDateTime* expires = g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(secondsSinceEpoch)));
    if (expires == nullptr) return fail("expiry out of range");
    soup_cookie_set_expires(soupOf(cookie), expires);
    // Gives up only this function's reference; the libsoup cookie has its own hold on the date.
    g_date_time_unref(expires);
    return {};
  }

  Result<void> setHttpOnly(PendingCookie& cookie, bool httpOnly) override {
    soup_cookie_set_http_only(soupOf(cookie), httpOnly ? TRUE : FALSE);
    return {};
  }

  Result<void> setSecure(PendingCookie& cookie, bool secure) override {
    soup_cookie_set_secure(soupOf(cookie), secure ? TRUE : FALSE);
    return {};
  }

  Result<void> setSameSite(PendingCookie& cookie, WebCookie::SameSite kind) override {
    soup_cookie_set_same_site_policy(soupOf(cookie), policyOf(kind));
    return {};
  }

  void addOrUpdate(std::unique_ptr<PendingCookie> cookie, std::function<void(Result<void>)> done) override {
    // The cookie stays alive until WebKit has answered.
    struct Adding {
      std::unique_ptr<PendingCookie> cookie;
      Done<void> done;
    };
    // Ownership passes through a raw pointer to the completion lambda, which deletes it. The
    // libsoup cookie is read from `adding` because the `cookie` parameter is empty after the move.
    auto* adding = new Adding{std::move(cookie), std::move(done)};
    webkit_cookie_manager_add_cookie(
        manager_, soupOf(*adding->cookie), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Adding> finished(static_cast<Adding*>(data));
          OwnedError error;
          if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, error.out())) {
            finished->done({});
          } else {
            finished->done(fail(error.text("the cookie was not added")));
          }
        },
        adding);
  }

 private:
  WebKitCookieManager* manager_;
};

}  // namespace

// The first watcher of a view connects the signal; later ones only join the list, so one change
// calls each watcher once. The same function added twice is called twice. The handler keeps the
// address of `watched`, so forgetCookieWatchers must run before that view goes away.
Result<void> watchCookies(GtkView& watched, std::function<void()> changed) {
  WebKitCookieManager* manager = cookieManagerOf(watched);
  if (manager == nullptr) return fail("the web view has no cookie manager");
  if (watched.watchedCookies == nullptr) {
    // The network process sends "changed" after it has changed its cookies,
    // so a listing asked for after the signal sees the change.
    g_signal_connect(manager, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer data) {
                       // A watcher may add another; the copy is what is told now.
                       auto watchers = static_cast<GtkView*>(data)->cookieWatchers;
                       for (const auto& watcher : watchers) watcher();
                     }),
                     &watched);
    // Marks the signal as connected, and the reference keeps the manager alive for the later
    // disconnect.
    watched.watchedCookies = WEBKIT_COOKIE_MANAGER(g_object_ref(manager));
  }
  watched.cookieWatchers.push_back(std::move(changed));
  return {};
}

// Undoes watchCookies. A second call, or one on a view never watched, does nothing, and watching
// can start afresh afterwards.
void forgetCookieWatchers(GtkView& view) {
  if (view.watchedCookies == nullptr) return;
  // Matches handlers by their data pointer, so those that other views have on the same manager
  // stay. It comes before the unref, which may release the manager.
  g_signal_handlers_disconnect_by_data(view.watchedCookies, &view);
  g_object_unref(view.watchedCookies);
  view.watchedCookies = nullptr;
  view.cookieWatchers.clear();
}

void listCookies(GtkView& view, std::function<void(Result<std::vector<WebCookie>>)> done) {
  WebKitCookieManager* manager = cookieManagerOf(view);
  if (manager == nullptr) return done(fail("the web view has no cookie manager"));
  webkit_cookie_manager_get_all_cookies(
      manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done<std::vector<WebCookie>>> callback(static_cast<Done<std::vector<WebCookie>>*>(data));
        OwnedError error;
        GList* cookies =
            webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, error.out());
        // Success is judged by the error and not by the list, since GLib represents an empty list
        // as a null pointer: a view without cookies answers with an empty vector.
        if (error) {
          (*callback)(fail(error.text("")));
          return;
        }
        std::vector<WebCookie> listed;
        for (GList* item = cookies; item != nullptr; item = item->next) {
          listed.push_back(toWebCookie(static_cast<SoupCookie*>(item->data)));
        }
        // The list and its cookies belong to the caller of the finish function. They can go now,
        // as `listed` holds copies.
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        (*callback)(std::move(listed));
      },
      new Done<std::vector<WebCookie>>(std::move(done)));
}

// Failures found before WebKit is asked reach `done` before this returns; otherwise the answer
// comes later. A cookie without a path is looked for under "/", but one without a domain is
// refused.
void deleteCookie(GtkView& view, const WebCookie& cookie, std::function<void(Result<void>)> done) {
  WebKitCookieManager* manager = cookieManagerOf(view);
  if (manager == nullptr) return done(fail("the web view has no cookie manager"));
  if (!cookie.domain) return done(fail("the cookie has no domain"));
  if (holdsNul(cookie.name) || holdsNul(cookie.value) || holdsNul(*cookie.domain) ||
      holdsNul(cookie.path.value_or("")))
    return done(fail("a text holds a NUL character"));
  // WebKit finds the cookie to remove by its name, value, domain and path.
  SoupCookie* doomed = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain->c_str(),
                                       cookie.path.value_or("/").c_str(), -1);
  webkit_cookie_manager_delete_cookie(
      manager, doomed, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done<void>> callback(static_cast<Done<void>*>(data));
        OwnedError error;
        if (webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, error.out())) {
          (*callback)({});
        } else {
          (*callback)(fail(error.text("the cookie was not deleted")));
        }
      },
      new Done<void>(std::move(done)));
  // WebKit has taken what it needs from the cookie before the call returns.
  soup_cookie_free(doomed);
}

// Goes to the data manager itself rather than its cookie manager, since this clears every kind of
// website data WebKit keeps, such as caches and local storage, along with the cookies.
void clearBrowsingData(GtkView& view, std::function<void(Result<void>)> done) {
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view.webView);
  if (data == nullptr) return done(fail("the web view has no website data manager"));
  // A time span of 0 means all of it, however old.
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer pointer) {
        std::unique_ptr<Done<void>> callback(static_cast<Done<void>*>(pointer));
        OwnedError error;
        if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out())) {
          (*callback)({});
        } else {
          (*callback)(fail(error.text("the browsing data was not cleared")));
        }
      },
      new Done<void>(std::move(done)));
}

// Runs the task before returning, with either the error or a new jar. The jar is shared, so a task
// whose steps finish later can keep a copy, and with it the manager, until then.
void withCookieJar(GtkView& view, CookieJarTask task) {
  WebKitCookieManager* manager = cookieManagerOf(view);
  if (manager == nullptr) return task(fail("the web view has no cookie manager"));
  task(std::shared_ptr<CookieJar>(std::make_shared<GtkCookieJar>(manager)));
}

}  // namespace tessaly::shell::internal
