/*
 * Compresses bytes into one maximum-quality Brotli stream, rejecting any stream that does not
 * decode back to its input, and turns the bytes' SHA-256 digest into a quoted content-security
 * source in standard base64.
 */
#include "encode.hpp"

#include <cstdint>

#include <brotli/encode.h>
#include <sodium.h>

#include "brotli_decode.hpp"

namespace pilloscope::embed {

std::expected<std::string, std::string> brotli_compress(std::string_view bytes) {
    // The buffer starts at Brotli's worst-case bound, so any successful encode fits; a bound of
    // zero means the size overflowed and fails below.
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    if (out.empty() ||
        BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                              bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              &size, reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
        return std::unexpected(std::string("Brotli compression failed"));
    }
    out.resize(size);
    if (brotli_decompress(out) != bytes) {
        return std::unexpected(std::string("Brotli stream does not decode to its input"));
    }
    return out;
}

std::string sha256_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char
        base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    // The 32-byte digest becomes 44 padded base64 characters; the buffer holds those plus the
    // terminating nul.
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

} // namespace pilloscope::embed
