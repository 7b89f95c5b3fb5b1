/*
 * Decodes one whole Brotli stream into a string with the library's streaming decoder, collecting
 * the output 4096 bytes at a time. Each way it can fail comes back as an error text that starts
 * with "brotli: ".
 */
#include "app/internal/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace tessaly::app::internal {

Result<std::string> brotliDecode(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("brotli: out of memory");

  std::string out;
  std::size_t availableIn = compressed.size();
  const std::uint8_t* nextIn = compressed.data();
  char buffer[4096];
  for (;;) {
    std::size_t availableOut = sizeof buffer;
    auto* nextOut = reinterpret_cast<std::uint8_t*>(buffer);
    const BrotliDecoderResult step = BrotliDecoderDecompressStream(
        decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    // The decoder lowers availableOut by what it wrote: with 96 left, 4096 - 96 = 4000 bytes are
    // appended. This comes before the switch because the step that reports success can also write
    // the last bytes.
    out.append(buffer, sizeof buffer - availableOut);
    switch (step) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availableIn != 0) return fail("brotli: trailing bytes after the stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The first call was already offered the whole input, so a request for more means the
        // stream stops early.
        return fail("brotli: truncated stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail(std::string("brotli: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace tessaly::app::internal
