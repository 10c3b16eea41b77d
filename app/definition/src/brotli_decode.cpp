#include "brotli_decode.hpp"

#include <array>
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
    std::string out;
    std::array<std::uint8_t, 16 * 1024> chunk{};
    while (true) {
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            continue;
        }
        // All input was handed over at once, so wanting more means the stream was cut short.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
            return std::nullopt;
        }
        return out;
    }
}

} // namespace pilloscope
