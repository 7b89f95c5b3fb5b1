// The single-instance message a second start sends the running instance.
// Oracles: a message that decodes is encoded back to exactly its bytes; a
// prefix of it is "still missing bytes", never an error or another message;
// and any argument list made from the input survives encode and decode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "shell/gtk/handover.h"

using tessaly::fuzz::check;
using namespace tessaly::shell::internal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = tessaly::fuzz::textOf(data, size);

  auto decoded = decodeHandover(bytes);
  if (decoded && decoded->has_value()) {
    const Handover& message = **decoded;
    check(message.args.size() <= kMaxHandoverArgs, "at most the bounded number of arguments");
    check(encodeHandover(message) == bytes, "a decoded message encodes to its bytes");
    if (!bytes.empty()) {
      auto prefix = decodeHandover(bytes.substr(0, bytes.size() / 2));
      check(prefix.has_value() && !prefix->has_value(), "a message cut short waits for the rest");
    }
  }

  // The input read as arguments separated by NUL, then the working directory
  // and last the activation token.
  Handover made;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    auto [part, after] = tessaly::fuzz::splitAt(rest, '\0');
    made.args.emplace_back(part);
    if (after.data() == nullptr || part.size() == rest.size()) break;
    rest = after;
  }
  if (made.args.size() >= 2) {
    made.activationToken = made.args.back();
    made.args.pop_back();
  }
  if (!made.args.empty()) {
    made.workingDirectory = made.args.back();
    made.args.pop_back();
  }
  if (made.args.size() > kMaxHandoverArgs) return 0;
  auto back = decodeHandover(encodeHandover(made));
  check(back.has_value() && back->has_value() && **back == made, "an encoded message decodes to itself");
  return 0;
}
