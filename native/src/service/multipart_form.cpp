/*
 * Builds the text that surrounds a file in a multipart body, without touching the file's bytes.
 * The same boundary must stand in the head, the tail and the content type, so all three come from
 * one string.
 */
#include "service/multipart_form.hpp"

#include <cstdint>
#include <random>

namespace mirvo {

namespace {

constexpr std::string_view LINE_BREAK = "\r\n";

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string opening_line(std::string_view boundary) { return "--" + std::string(boundary) + std::string(LINE_BREAK); }

std::string hex16(std::uint64_t value)
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the last digit back, four bits at a time; unused places keep their zeros, so 0x2f
    // ends in "2f" after fourteen zeros.
    for (auto position = text.rbegin(); position != text.rend(); ++position, value >>= 4)
        *position = digits[value & 0xF];
    return text;
}

} // namespace

std::string FileForm::content_type() const { return "multipart/form-data; boundary=" + boundary; }

FileForm form_around_file(std::string boundary, const FormFilePart& file, std::span<const FormTextPart> texts)
{
    std::string head = opening_line(boundary);
    head += "Content-Disposition: form-data; name=" + quoted(file.name) + "; filename=" + quoted(file.file_name);
    head += LINE_BREAK;
    head += "Content-Type: " + std::string(file.content_type);
    head += LINE_BREAK;
    // This empty line ends the part's headers; the file's first byte must follow directly.
    head += LINE_BREAK;

    // The break before a boundary belongs to the delimiter, so it does not become part of the
    // file.
    std::string tail(LINE_BREAK);
    for (const auto& text : texts) {
        tail += opening_line(boundary);
        tail += "Content-Disposition: form-data; name=" + quoted(text.name);
        tail += LINE_BREAK;
        tail += LINE_BREAK;
        tail += text.value;
        tail += LINE_BREAK;
    }
    tail += "--" + boundary + "--";
    tail += LINE_BREAK;
    // Moved only here, after the closing line has used it.
    return { std::move(boundary), std::move(head), std::move(tail) };
}

std::string random_form_boundary()
{
    std::random_device device;
    std::seed_seq seed { device(), device(), device(), device(), device(), device(), device(), device() };
    std::mt19937_64 generator(seed);
    std::string boundary;
    for (int number = 0; number < 4; ++number) {
        if (number > 0)
            boundary += '-';
        // Four groups and three hyphens make 67 characters, within the 70 that multipart allows.
        boundary += hex16(generator());
    }
    return boundary;
}

} // namespace mirvo
