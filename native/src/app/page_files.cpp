#include "app/page_files.hpp"

#include <array>
#include <cstdlib>
#include <span>

#include <brotli/decode.h>

#include "app/stored_files.hpp"
#include "platform/c_handle.hpp"

namespace mirvo {

namespace {

struct StoredPageFile {
    std::string_view path;
    std::span<const unsigned char> (*compressed)();
    std::string_view content_type;
};

constexpr std::array stored_page = {
    StoredPageFile { "/index.html", stored::page_index_html, "text/html; charset=utf-8" },
    StoredPageFile { "/main.js", stored::page_main_js, "text/javascript; charset=utf-8" },
    StoredPageFile { "/styles.css", stored::page_styles_css, "text/css; charset=utf-8" },
};

std::string decompress(std::span<const unsigned char> compressed)
{
    std::string output;
    const CHandle<BrotliDecoderState, BrotliDecoderDestroyInstance> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    size_t available_in = compressed.size();
    const uint8_t* next_in = compressed.data();
    auto result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::array<uint8_t, 16384> chunk;
        size_t available_out = chunk.size();
        uint8_t* next_out = chunk.data();
        result
            = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    }
    // The build made these bytes: a failure here is a broken build, not bad input.
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        std::abort();
    return output;
}

} // namespace

PageFile page_file_for_path(std::string_view path)
{
    const StoredPageFile* chosen = &stored_page.front();
    for (const auto& file : stored_page) {
        if (file.path == path)
            chosen = &file;
    }
    return { decompress(chosen->compressed()), chosen->content_type };
}

} // namespace mirvo
