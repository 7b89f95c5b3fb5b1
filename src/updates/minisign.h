// Verification of minisign signatures with libsodium. Update packages carry
// one; nothing is written or started unless it verifies completely: the
// algorithm is known, the key id is the configured key's, the signature
// matches the bytes, and the global signature binds the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessaly::updates {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  // "ED": Ed25519 over the BLAKE2b-512 hash of the data (what minisign makes
  // by default); "Ed": Ed25519 over the data itself (the legacy form).
  bool prehashed = true;
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};
};

// Standard base64 with padding; spaces, tabs and line breaks are skipped.
Result<std::string> decodeBase64(std::string_view text);

// The text of a public-key file: a comment line, then the key line.
Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view fileText);

// The text of a signature file: the untrusted comment line, the signature
// line, the trusted comment line and the global signature line.
Result<MinisignSignature> parseMinisignSignature(std::string_view fileText);

// Checks `data` against the signature; the error says which check failed.
Result<void> verifyMinisign(std::string_view data, const MinisignPublicKey& key, const MinisignSignature& signature);

// The check an update package goes through: `publicKeyBase64` is the base64
// of the public-key file (the updater's "pubkey" setting), `signatureBase64`
// the base64 of the signature file (the manifest's "signature").
Result<void> verifyUpdateSignature(std::string_view data, std::string_view publicKeyBase64,
                                   std::string_view signatureBase64);

// The same check, giving the signature that verified, so that its trusted
// comment can be read (only a verified comment is worth reading).
Result<MinisignSignature> verifiedUpdateSignature(std::string_view data, std::string_view publicKeyBase64,
                                                  std::string_view signatureBase64);

// A key id as minisign prints it, the eight bytes read as a little-endian
// number, in upper-case hex; always 16 digits here.
std::string keyIdText(const MinisignKeyId& id);

}  // namespace tessaly::updates
