// The body of a desktop notification as the notification service gets it.
#pragma once

#include <string>
#include <string_view>

namespace tessaly::shell::internal {

// A service that reads markup in the body (it says "body-markup") gets the
// text escaped, so that a name such as "<b>a&b</b>.pdf" is shown as it is;
// any other service gets the text unchanged.
std::string notificationBody(std::string_view body, bool markup);

}  // namespace tessaly::shell::internal
