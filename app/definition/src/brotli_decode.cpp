#include "brotli_decode.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

namespace pilloscope {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

} // namespace

std::optional<std::string> brotli_decompress(std::string_view stream) {
    const Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t available_in = stream.size();
    // Decoding straight into the result, grown as needed, lets the decoder skip copying
    // through its own ring buffer; text compresses about four to one.
    std::string out(std::max<std::size_t>(stream.size() * 4, 4096), '\0');
    std::size_t written = 0;
    while (true) {
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        std::size_t available_out = out.size() - written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        // All input was handed over at once, so wanting more means the stream was cut short.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
            return std::nullopt;
        }
        out.resize(written);
        return out;
    }
}

} // namespace pilloscope
