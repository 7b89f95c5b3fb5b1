// Signatures here are made by the minisign tool itself at test time, so the
// verifier is checked against the format as the tool writes it.
#include "updates/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "buildsettings/build_settings.h"
#include "support/temp_dir.h"
#include "tools.h"

namespace tessaly::updates {
namespace {

using testing::base64;
using testing::MinisignKeys;

// Edits one line of a signature or key file.
std::string withLine(const std::string& file, std::size_t index, const std::function<std::string(std::string)>& edit) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line end does not produce an extra empty line, because the loop stops once start
  // reaches the size.
  while (start < file.size()) {
    const std::size_t end = file.find('\n', start);
    // Without a further line end, end is npos and the length becomes huge; substr cuts it to the
    // rest of the file, so an unterminated last line is kept.
    lines.push_back(file.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // at() throws when the file has fewer lines than expected, so a wrong index cannot pass
  // unnoticed.
  lines.at(index) = edit(lines.at(index));
  std::string out;
  // Each line gets a line end, including a last one that had none: "a\nb" comes back as "a\nb\n".
  for (const auto& line : lines) out += line + '\n';
  return out;
}

// Reuses the splitting in withLine: the edit copies the line out and returns it unchanged, and the
// rebuilt file is dropped.
std::string lineOf(const std::string& file, std::size_t index) {
  std::string line;
  withLine(file, index, [&](std::string l) { return line = l; });
  return line;
}

// Decodes a base64 line, lets `edit` change the bytes, encodes it again.
std::function<std::string(std::string)> bytesEdit(const std::function<void(std::string&)>& edit) {
  // Captures the edit by copy, so the returned function does not depend on the argument still
  // being alive when withLine calls it.
  return [edit](std::string line) {
    auto raw = decodeBase64(line);
    // Throwing makes the test fail at the bad line instead of editing bytes that were never
    // decoded.
    if (!raw) throw std::runtime_error("not base64: " + line);
    edit(*raw);
    return base64(*raw);
  };
}

// Keys and signatures are made once for the whole suite and shared by its tests, which only read
// them. A test that needs a damaged file edits a copy.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<tessaly::testing::TempDir>();
    signer_ = std::make_unique<MinisignKeys>(dir_->path(), "signer");
    other_ = std::make_unique<MinisignKeys>(dir_->path(), "other");
    // 26 bytes of script and 5000 filler bytes, 5026 in all, so offset 100 falls in the filler.
    data_ = "#!/bin/sh\necho installing\n" + std::string(5000, '\x7f');
    // The tool signs a file while the verifier takes bytes, so the file must hold exactly data_
    // and must exist before the first sign call.
    tessaly::testing::writeFile(dir_->path() / "package", data_);
    // The flag chooses the algorithm: false gives a prehashed signature, true a legacy one. The
    // trusted comment is given here so that a test can compare it exactly.
    prehashed_ = signer_->sign(dir_->path() / "package", false, "timestamp:1700000000\tfile:package");
    legacy_ = signer_->sign(dir_->path() / "package", true);
    byOther_ = other_->sign(dir_->path() / "package");
  }
  static void TearDownTestSuite() {
    // Released in reverse order of creation, so the key objects are gone before the directory they
    // were made in.
    other_.reset();
    signer_.reset();
    dir_.reset();
  }

  // Adds the outer base64 layer that verifyUpdateSignature expects on both the key and the
  // signature, which lets the tests edit plain minisign files.
  static Result<void> verify(std::string_view data, const std::string& keyFile, const std::string& signatureFile) {
    return verifyUpdateSignature(data, base64(keyFile), base64(signatureFile));
  }

  // Static because SetUpTestSuite runs before any test object exists. The pointers delay making
  // the directory and keys until then, instead of at program start.
  static inline std::unique_ptr<tessaly::testing::TempDir> dir_;
  static inline std::unique_ptr<MinisignKeys> signer_;
  static inline std::unique_ptr<MinisignKeys> other_;
  static inline std::string data_;
  static inline std::string prehashed_;
  static inline std::string legacy_;
  static inline std::string byOther_;
};

TEST_F(MinisignTest, TheToolWritesBothAlgorithms) {
  const auto prehashed = parseMinisignSignature(prehashed_);
  const auto legacy = parseMinisignSignature(legacy_);
  ASSERT_TRUE(prehashed && legacy);
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_FALSE(legacy->prehashed);
  // The parsed comment comes without the "trusted comment: " prefix of its line.
  EXPECT_EQ(prehashed->trustedComment, "timestamp:1700000000\tfile:package");
}

TEST_F(MinisignTest, KeyIdsReadAsTheToolPrintsThem) {
  const auto key = parseMinisignPublicKey(signer_->publicKeyFile());
  ASSERT_TRUE(key.has_value()) << key.error();
  // The expected text comes from the tool, so an id read in the wrong byte order would show up
  // here.
  EXPECT_EQ(keyIdText(key->keyId), signer_->keyIdText());
}

TEST_F(MinisignTest, ChecksAlgorithmKeyIdSignatureAndTrustedComment) {
  const std::string signerKey = signer_->publicKeyFile();
  const std::string otherKey = other_->publicKeyFile();
  // Replaces one byte at offset 100 and keeps the length, so only the content can give the change
  // away.
  const std::string tampered = data_.substr(0, 100) + 'X' + data_.substr(101);
  // Names the signature's key first and the configured key second; swapping them would mislead
  // whoever reads the error.
  const std::string keyIdMismatch = "the signature was made with key " + other_->keyIdText() +
                                    ", not with the public key " + signer_->keyIdText();
  const std::string dataMismatch = "signature verification failed: the data does not match its signature";
  const std::string commentMismatch =
      "signature verification failed: the trusted comment does not match its signature";
  // The signer's key id with the other key's Ed25519 key: only the
  // signature check itself can tell.
  const std::string impostorKey = withLine(otherKey, 1, bytesEdit([&](std::string& raw) {
                                             // Both line formats begin with two algorithm bytes
                                             // and an eight-byte key id, so this overwrites bytes
                                             // 2 to 9 and leaves the key material after them
                                             // alone.
                                             raw.replace(2, 8, decodeBase64(lineOf(signerKey, 1))->substr(2, 8));
                                           }));
  // Turns each line end into CR LF, as an editor or transfer on Windows might.
  const auto crlf = [](const std::string& file) {
    std::string out;
    for (const char c : file) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };

  struct Case {
    std::string name;
    std::string data;
    std::string key;
    std::string signature;
    std::string error;  // "" when it verifies
  };
  // The expected errors fix the order of the checks. A foreign signature reports its key id, not
  // the data, so ids are compared first. A flipped signature bit also breaks the global signature,
  // which covers it, yet the data error is expected, so the data is checked before the trusted
  // comment. Byte 1 of the signature line selects the algorithm, 'D' for prehashed and 'd' for
  // legacy, and changing it makes a genuine signature fail. The three-line row searches backwards
  // from just before the final line end, so it cuts off exactly the last line.
  const Case cases[] = {
      {"prehashed", data_, signerKey, prehashed_, ""},
      {"legacy", data_, signerKey, legacy_, ""},
      {"CR LF line ends", data_, crlf(signerKey), crlf(prehashed_), ""},
      {"without the final line end", data_, signerKey, prehashed_.substr(0, prehashed_.size() - 1), ""},
      {"tampered data, prehashed", tampered, signerKey, prehashed_, dataMismatch},
      {"tampered data, legacy", tampered, signerKey, legacy_, dataMismatch},
      {"truncated data", data_.substr(0, data_.size() - 1), signerKey, prehashed_, dataMismatch},
      {"empty data", "", signerKey, prehashed_, dataMismatch},
      {"signed with another key", data_, signerKey, byOther_, keyIdMismatch},
      {"another key claiming the signer's key id", data_, impostorKey, prehashed_, dataMismatch},
      {"another key's signature relabelled with the signer's key id", data_, signerKey,
       withLine(byOther_, 1, bytesEdit([&](std::string& raw) {
                  // Gives the other key's signature the signer's id, so it gets past the id
                  // comparison and must be stopped by the signature check.
                  raw.replace(2, 8, decodeBase64(lineOf(prehashed_, 1))->substr(2, 8));
                })),
       dataMismatch},
      {"prehashed signature read as legacy", data_, signerKey,
       withLine(prehashed_, 1, bytesEdit([](std::string& raw) { raw[1] = 'd'; })), dataMismatch},
      {"legacy signature read as prehashed", data_, signerKey,
       withLine(legacy_, 1, bytesEdit([](std::string& raw) { raw[1] = 'D'; })), dataMismatch},
      {"signature bit flipped", data_, signerKey,
       withLine(prehashed_, 1, bytesEdit([](std::string& raw) { raw[20] = static_cast<char>(raw[20] ^ 1); })),
       dataMismatch},
      {"trusted comment changed", data_, signerKey,
       withLine(prehashed_, 2, [](std::string line) { return line + " (edited)"; }), commentMismatch},
      {"trusted comment of the legacy signature changed", data_, signerKey,
       withLine(legacy_, 2, [](std::string) { return std::string("trusted comment: timestamp:0"); }),
       commentMismatch},
      {"global signature bit flipped", data_, signerKey,
       withLine(prehashed_, 3, bytesEdit([](std::string& raw) { raw[0] = static_cast<char>(raw[0] ^ 0x80); })),
       commentMismatch},
      {"global signature of another signature", data_, signerKey,
       withLine(prehashed_, 3, [&](std::string) { return lineOf(legacy_, 3); }), commentMismatch},
      {"unknown algorithm", data_, signerKey,
       withLine(prehashed_, 1, bytesEdit([](std::string& raw) { raw[1] = 'X'; })),
       "invalid signature file: unsupported signature algorithm"},
      {"untrusted comment line missing its prefix", data_, signerKey,
       withLine(prehashed_, 0, [](std::string line) { return line.substr(1); }),
       "invalid signature file: the first line does not start with \"untrusted comment: \""},
      {"trusted comment line missing its prefix", data_, signerKey,
       withLine(prehashed_, 2, [](std::string line) { return "comment: " + line; }),
       "invalid signature file: the third line does not start with \"trusted comment: \""},
      {"signature line not base64", data_, signerKey,
       withLine(prehashed_, 1, [](std::string line) { return line + "!"; }),
       "invalid signature file: the signature line is not valid base64"},
      {"signature line too short", data_, signerKey,
       withLine(prehashed_, 1, bytesEdit([](std::string& raw) { raw.pop_back(); })),
       "invalid signature file: the signature line has the wrong length"},
      {"global signature line too long", data_, signerKey,
       withLine(prehashed_, 3, bytesEdit([](std::string& raw) { raw += 'x'; })),
       "invalid signature file: the global signature line has the wrong length"},
      {"three lines", data_, signerKey, prehashed_.substr(0, prehashed_.rfind('\n', prehashed_.size() - 2) + 1),
       "invalid signature file: a signature file has four lines: untrusted comment, signature, trusted comment, "
       "global signature"},
      {"a fifth line", data_, signerKey, prehashed_ + "extra\n",
       "invalid signature file: a signature file has four lines: untrusted comment, signature, trusted comment, "
       "global signature"},
      {"public key of another algorithm", data_,
       withLine(signerKey, 1, bytesEdit([](std::string& raw) { raw[1] = 'D'; })), prehashed_,
       "invalid updater public key: unsupported key algorithm"},
      {"public key line too short", data_,
       withLine(signerKey, 1, bytesEdit([](std::string& raw) { raw.pop_back(); })), prehashed_,
       "invalid updater public key: the key line has the wrong length"},
      {"public key without its comment line", data_, signerKey.substr(signerKey.find('\n') + 1), prehashed_,
       "invalid updater public key: a public key file has a comment line and a key line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified = verify(c.data, c.key, c.signature);
    if (c.error.empty()) {
      // The error text is read only if the check fails, when the result does hold one.
      EXPECT_TRUE(verified.has_value()) << verified.error();
    } else {
      ASSERT_FALSE(verified.has_value());
      // Compared in full, so a file refused for the wrong reason fails its row too.
      EXPECT_EQ(verified.error(), c.error);
    }
  }
}

TEST_F(MinisignTest, TheOuterBase64LayersMustDecode) {
  // Calls the verifier without the fixture's helper, which would add the very base64 layer under
  // test.
  const auto check = [&](std::string_view key, std::string_view signature) {
    return verifyUpdateSignature(data_, key, signature);
  };
  const auto notSignature = check(signer_->pubkeySetting(), "this is not base64!");
  ASSERT_FALSE(notSignature.has_value());
  EXPECT_EQ(notSignature.error(),
            "the signature cannot be decoded; it must be the base64 text of the package's minisign signature file");
  // The signature file itself instead of its base64 is the usual mistake.
  EXPECT_FALSE(check(signer_->pubkeySetting(), prehashed_).has_value());
  // The signature is well formed here, so the key alone can cause the error.
  const auto notKey = check("%%%", base64(prehashed_));
  ASSERT_FALSE(notKey.has_value());
  EXPECT_EQ(notKey.error(),
            "the updater's public key cannot be decoded; it must be the base64 text of a minisign public key file");
  // Line breaks inside the base64 text are skipped.
  std::string wrapped = base64(prehashed_);
  // One break goes in after 40 characters and another at the end below, so both an inner and a
  // trailing one are covered.
  wrapped.insert(40, "\n");
  EXPECT_TRUE(check(signer_->pubkeySetting(), wrapped + "\n").has_value());
}

// Uses no fixture, so it checks the key built into the program without running the minisign tool.
TEST(MinisignBuildKey, TheConfiguredKeyIsAMinisignPublicKey) {
  // The setting is the base64 text of a whole key file, so one decoding gives the comment line and
  // the key line. The parser then decodes the key line itself.
  const auto file = decodeBase64(buildsettings::updater::kPubkey);
  ASSERT_TRUE(file.has_value());
  const auto key = parseMinisignPublicKey(*file);
  ASSERT_TRUE(key.has_value()) << key.error();
  // The comment line names the key id that the key line carries.
  EXPECT_NE(file->find("minisign public key " + keyIdText(key->keyId) + "\n"), std::string::npos) << *file;
}

}  // namespace
}  // namespace tessaly::updates
