/*
 * Decompresses a complete Brotli stream into a string through a fixed 16384-byte buffer, with all
 * the input offered from the start.
 */
#include "app/stored_page.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>

#include <brotli/decode.h>

#include "platform/c_handle.hpp"

namespace mirvo {

std::string unpack_stored_page(std::span<const unsigned char> stored)
{
    std::string output;
    const CHandle<BrotliDecoderState, BrotliDecoderDestroyInstance> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    size_t available_in = stored.size();
    const uint8_t* next_in = stored.data();
    auto result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // A page of 40000 bytes would take three rounds: 16384, 16384 and 7232. A request for more
    // input also ends the loop, since there is none left to give, and counts as a failure below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::array<uint8_t, 16384> chunk;
        size_t available_out = chunk.size();
        uint8_t* next_out = chunk.data();
        result
            = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // `available_out` is now the unused room, so the difference is what this round wrote.
        output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    }
    // The build made these bytes: a failure here is a broken build, not bad input.
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        std::abort();
    return output;
}

} // namespace mirvo
