/*
 * Decodes minisign public keys and signatures and checks data against them with libsodium. An
 * update's key and signature arrive in two layers of base64: the outer one wraps a whole text
 * file, whose key or signature lines are base64 again. verifiedUpdateSignature runs the full path,
 * decoding and parsing the key, then the signature, and then calling verifyMinisign. Each step
 * returns at its first failure, so a signature comes out of it only after every check has passed.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/ascii.h"

namespace tessaly::updates {
namespace {

// Both prefixes include the space after the colon, so a line without it is refused.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

Result<void> ensureSodium() {
  // sodium_init gives 0 the first time, 1 when it was already done and -1 on failure, so only a
  // negative value is an error. The static runs it once even with several threads, and keeps a
  // failure for later calls.
  static const int status = sodium_init();
  if (status < 0) return fail("libsodium could not be initialised");
  return {};
}

// `ignore` lists characters to skip; with nullptr a stray one, even a space, makes the text
// invalid.
Result<std::string> decode(std::string_view text, const char* ignore) {
  if (auto ready = ensureSodium(); !ready) return fail(ready.error());
  // Room for the largest possible result: four characters give three bytes, and the extra three
  // cover an incomplete group. A key line of 56 characters gets 45 bytes and uses 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium stops at a foreign character without reporting an error.
  // Comparing `end` with the end of the text is what catches trailing rubbish.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), ignore,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("invalid base64");
  }
  out.resize(length);
  return out;
}

// The file's lines without their line ends (LF or CR LF). A final line end is
// optional; blank lines after the content are allowed, nothing else is.
std::vector<std::string_view> linesOf(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n\n" gives "a" and
  // "b", while a blank line between two others is kept and counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Reads N bytes without a check, so callers compare the decoded length before they copy.
template <std::size_t N>
void copyBytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Result<std::string> decodeBase64(std::string_view text) { return decode(text, " \t\r\n"); }

std::string keyIdText(const MinisignKeyId& id) {
  // minisign reads the eight bytes as a little-endian number and prints that.
  std::string out;
  // The last byte is the most significant one, so the bytes 01 02 03 04 05 06 07 08 print as
  // "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) appendHexByte(out, *it, HexCase::Upper);
  return out;
}

Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view fileText) {
  const auto lines = linesOf(fileText);
  // The comment line has to be there, but its text is not checked, unlike in a signature file.
  if (lines.size() != 2) return fail("a public key file has a comment line and a key line");
  auto raw = decode(lines[1], nullptr);
  if (!raw) return fail("the key line is not valid base64");
  // 42 bytes: two for the algorithm, the key id from offset 2 and the key from offset 10.
  if (raw->size() != 2 + 8 + 32) return fail("the key line has the wrong length");
  if (raw->compare(0, 2, "Ed") != 0) return fail("unsupported key algorithm");
  MinisignPublicKey key;
  copyBytes(key.keyId, std::string_view(*raw).substr(2, 8));
  copyBytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignSignature> parseMinisignSignature(std::string_view fileText) {
  const auto lines = linesOf(fileText);
  if (lines.size() != 4) {
    return fail("a signature file has four lines: untrusted comment, signature, trusted comment, global signature");
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return fail("the first line does not start with \"untrusted comment: \"");
  }
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return fail("the third line does not start with \"trusted comment: \"");
  }
  auto raw = decode(lines[1], nullptr);
  if (!raw) return fail("the signature line is not valid base64");
  if (raw->size() != 2 + 8 + 64) return fail("the signature line has the wrong length");
  MinisignSignature signature;
  // The two algorithm names differ only in the case of the second letter, so the comparison must
  // stay case-sensitive. The choice decides what verifyMinisign hands to Ed25519.
  if (raw->compare(0, 2, "ED") == 0) {
    signature.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") == 0) {
    signature.prehashed = false;
  } else {
    return fail("unsupported signature algorithm");
  }
  copyBytes(signature.keyId, std::string_view(*raw).substr(2, 8));
  copyBytes(signature.signature, std::string_view(*raw).substr(10, 64));
  // Stored without the prefix and the line end, because exactly these bytes are covered by the
  // global signature.
  signature.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode(lines[3], nullptr);
  if (!global) return fail("the global signature line is not valid base64");
  // This line holds the bare signature, with no algorithm or key id in front.
  if (global->size() != 64) return fail("the global signature line has the wrong length");
  copyBytes(signature.globalSignature, *global);
  return signature;
}

Result<void> verifyMinisign(std::string_view data, const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (auto ready = ensureSodium(); !ready) return fail(ready.error());
  // Gives a clearer error when the wrong key was used. The id is plain data in the file, so a
  // match proves nothing yet; the two checks below do that.
  if (signature.keyId != key.keyId) {
    return fail("the signature was made with key " + keyIdText(signature.keyId) + ", not with the public key " +
                keyIdText(key.keyId));
  }
  int status = 0;
  if (signature.prehashed) {
    // The hash must have the full 64 bytes that minisign signs; a shorter output is a different
    // BLAKE2b hash and would not verify.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes(data), data.size(), nullptr, 0);
    status = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    status = crypto_sign_verify_detached(signature.signature.data(), bytes(data), data.size(), key.key.data());
  }
  if (status != 0) return fail("signature verification failed: the data does not match its signature");

  // The global signature covers the 64 raw signature bytes followed by the comment. This ties the
  // comment to this one signature, so it cannot be exchanged or moved to another.
  std::string signedComment(signature.signature.begin(), signature.signature.end());
  signedComment += signature.trustedComment;
  if (crypto_sign_verify_detached(signature.globalSignature.data(), bytes(signedComment), signedComment.size(),
                                  key.key.data()) != 0) {
    return fail("signature verification failed: the trusted comment does not match its signature");
  }
  return {};
}

Result<void> verifyUpdateSignature(std::string_view data, std::string_view publicKeyBase64,
                                   std::string_view signatureBase64) {
  // Goes through the same function and drops the signature, so the two entry points cannot come to
  // differ in what they accept.
  auto verified = verifiedUpdateSignature(data, publicKeyBase64, signatureBase64);
  if (!verified) return fail(verified.error());
  return {};
}

Result<MinisignSignature> verifiedUpdateSignature(std::string_view data, std::string_view publicKeyBase64,
                                                  std::string_view signatureBase64) {
  auto keyFile = decodeBase64(publicKeyBase64);
  if (!keyFile) {
    return fail("the updater's public key cannot be decoded; it must be the base64 text of a minisign public key file");
  }
  auto key = parseMinisignPublicKey(*keyFile);
  if (!key) return fail("invalid updater public key: " + key.error());
  auto signatureFile = decodeBase64(signatureBase64);
  if (!signatureFile) {
    return fail(
        "the signature cannot be decoded; it must be the base64 text of the package's minisign signature file");
  }
  auto signature = parseMinisignSignature(*signatureFile);
  if (!signature) return fail("invalid signature file: " + signature.error());
  if (auto verified = verifyMinisign(data, *key, *signature); !verified) return fail(verified.error());
  // Reached only after verification, so the caller may read the trusted comment.
  return std::move(*signature);
}

}  // namespace tessaly::updates
