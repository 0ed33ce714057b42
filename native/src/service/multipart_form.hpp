#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mirvo {

struct FormFilePart {
    std::string_view name;
    std::string_view file_name;
    std::string_view content_type;
};

struct FormTextPart {
    std::string_view name;
    std::string_view value;
};

// A multipart/form-data body (RFC 7578) whose first part is a file: the body is `head`, the
// file's bytes where they lie, then `tail`, so that a large file is never copied into the form.
// Names are plain ASCII and written unescaped.
struct FileForm {
    std::string boundary;
    std::string head; // the file part's opening line and headers, up to its content
    std::string tail; // the line break after the file, the text parts and the closing line

    std::string content_type() const;
};

FileForm form_around_file(std::string boundary, const FormFilePart& file, std::span<const FormTextPart> texts);

// New for every request: four random 64-bit numbers as 16 lower-case hex digits each, joined by
// hyphens.
std::string random_form_boundary();

} // namespace mirvo
