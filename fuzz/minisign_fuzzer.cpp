// Minisign key and signature reading and verification. The first byte picks
// which of a genuine triple (package bytes, signature file, public-key file,
// all made with the minisign tool) the rest of the input replaces, and in
// which form the updater gets the files. Oracle: only genuine signatures
// verify: whatever verifies is the genuine package under the genuine key with
// one of the genuine signatures, trusted comment and global signature.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "updates/minisign.h"

using tessaly::fuzz::check;
using namespace tessaly::updates;

namespace {

constexpr std::string_view kData = "Tessaly 9.9.9 package\n";
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 290BF592CBA3A59B\n"
    "RWSbpaPLkvULKfLO1rk53i1mncqNrr+ZwFDlbXtvPFUB72YHe26xtO7M\n";
// Ed25519 over the BLAKE2b-512 hash of the data, minisign's default.
constexpr std::string_view kPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUSbpaPLkvULKXTSsGq6uw8YpOrLDinIhPyGHgcwDaDtujyUz/lb1qG5iDLyDqjXqPptckaeCEkP67ZuP7nRkVCZkuzwVphH/gg=\n"
    "trusted comment: timestamp:1765000000\tfile:tessaly_9.9.9_amd64.deb\n"
    "htCElHwVO4NorJ49iGFw3LCdXkHOIS5vcq2kof6yxDlG+PzjuNfMraIW/KOaW3ndNWJwA77KlDkUXMFYvEe0AA==\n";
// Ed25519 over the data itself, minisign's legacy form.
constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWSbpaPLkvULKVUcIHSSvILFgGpNhtaE5bAGxipAxjt912ddDKuQIbMAHdPd3PwtggvmzVOqeH2bSQ+EgaflArxwiZJvEbM6dQA=\n"
    "trusted comment: legacy\n"
    "OhntJNr/NTuQFdlt2wTIA/iLA0HvzVm3+Pe0JPgmrjAlB6klzqhUsiQqo5uKpRwWN6+ewbpLOOW4eajtgsxaDQ==\n";

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

bool sameSignature(const MinisignSignature& a, const MinisignSignature& b) {
  return a.prehashed == b.prehashed && a.keyId == b.keyId && a.signature == b.signature &&
         a.trustedComment == b.trustedComment && a.globalSignature == b.globalSignature;
}

// Whether the files, read as the program reads them, are the genuine ones.
bool genuine(std::string_view data, std::string_view signatureFile, std::string_view keyFile) {
  static const MinisignPublicKey key = *parseMinisignPublicKey(kPublicKey);
  static const MinisignSignature prehashed = *parseMinisignSignature(kPrehashedSignature);
  static const MinisignSignature legacy = *parseMinisignSignature(kLegacySignature);
  auto readKey = parseMinisignPublicKey(keyFile);
  auto readSignature = parseMinisignSignature(signatureFile);
  return data == kData && readKey && readKey->keyId == key.keyId && readKey->key == key.key && readSignature &&
         (sameSignature(*readSignature, prehashed) || sameSignature(*readSignature, legacy));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = input[0];
  const std::string_view rest = tessaly::fuzz::textOf(input + 1, size - 1);

  std::string data(kData);
  std::string signatureFile((pick & 0x10) != 0 ? kLegacySignature : kPrehashedSignature);
  std::string keyFile(kPublicKey);
  switch (pick % 4) {
    case 0: data = rest; break;
    case 1: signatureFile = rest; break;
    case 2: keyFile = rest; break;
    default: {
      // The signature file and the key file, in that order, split at a NUL.
      auto [signature, key] = tessaly::fuzz::splitAt(rest, '\0');
      signatureFile = signature;
      keyFile = key;
    }
  }
  const bool isGenuine = genuine(data, signatureFile, keyFile);

  // The files as the updater holds them: base64 of each whole file.
  auto updateVerified = verifyUpdateSignature(data, base64(keyFile), base64(signatureFile));
  check(updateVerified.has_value() == isGenuine, "a package verifies exactly when it is genuine");
  if (!updateVerified) check(!updateVerified.error().empty(), "a refusal says why");

  auto key = parseMinisignPublicKey(keyFile);
  auto signature = parseMinisignSignature(signatureFile);
  if (key && signature) {
    check(verifyMinisign(data, *key, *signature).has_value() == isGenuine, "only genuine signatures verify");
    check(keyIdText(key->keyId).size() == 16, "a key id is sixteen hex digits");
  }

  // The base64 reading on the raw input: what decodes, encodes back to the
  // same bytes.
  if (auto decoded = decodeBase64(rest)) {
    auto again = decodeBase64(base64(*decoded));
    check(again.has_value() && *again == *decoded, "base64 reads back what it wrote");
  }
  return 0;
}
