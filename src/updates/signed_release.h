// What an update package's signature says about the release, beyond the
// bytes: the version comes from the unsigned manifest, so whoever controls
// the release host could label an old, signed package as new. The signed
// trusted comment binds the package to a time and, where it names one, to a
// version.
//
// The trusted comment is read as minisign writes it: fields separated by
// tabs (or spaces), each "key:value". The fields that count:
//   timestamp:<seconds since 1970>  required; the signing time
//   version:<semantic version>      optional; the release's version
//   file:<package file name>        optional; the first "N.N.N" run of
//                                   digits and dots in its last path
//                                   segment, if any, is the version it names
// ("timestamp:1765700000\tfile:tessaly_2.0.7_amd64.deb\thashed" is what
// `minisign -S` writes by default.) Other fields are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessaly::updates {

struct ReleaseBinding {
  std::string version;      // the version the manifest offers
  std::int64_t builtAt = 0;  // when the running program was built; 0: unknown
};

// Succeeds when the comment carries a signing time not earlier than
// `builtAt` (every time it carries, when it has several) and every version
// it names is the offered one. The error says which rule failed.
Result<void> checkSignedRelease(std::string_view trustedComment, const ReleaseBinding& release);

// The check an update package goes through before it is written: the
// signature verifies (verifyUpdateSignature), then its trusted comment
// agrees with the release (checkSignedRelease).
Result<void> verifyUpdatePackage(std::string_view data, std::string_view publicKeyBase64,
                                 std::string_view signatureBase64, const ReleaseBinding& release);

// A time as "2026-12-14 21:15:08 UTC", for error texts.
std::string utcText(std::int64_t secondsSinceEpoch);

}  // namespace tessaly::updates
