// The upload form around arbitrary file bytes: read back as RFC 2046 parts, the body must give the
// file exactly and the two text parts after it, whatever the file holds, as long as the file does
// not contain the delimiter (which a new 256-bit random boundary makes practically impossible).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/multipart_form.hpp"
#include "unit/service/form_boundary_shape.hpp"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The parts' contents between delimiter lines, as a server splits the body.
std::vector<std::string_view> parts_of(std::string_view body, std::string_view boundary)
{
    const std::string first = "--" + std::string(boundary) + "\r\n";
    const std::string delimiter = "\r\n--" + std::string(boundary);
    require(body.starts_with(first));
    std::vector<std::string_view> parts;
    std::size_t start = first.size();
    for (;;) {
        const auto end = body.find(delimiter, start);
        require(end != std::string_view::npos);
        parts.push_back(body.substr(start, end - start));
        start = end + delimiter.size();
        if (body.substr(start) == "--\r\n")
            return parts;
        require(body.substr(start, 2) == "\r\n");
        start += 2;
    }
}

std::string_view content_of(std::string_view part)
{
    const auto end_of_headers = part.find("\r\n\r\n");
    require(end_of_headers != std::string_view::npos);
    return part.substr(end_of_headers + 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirvo;
    const std::string boundary = random_form_boundary();
    require(test::is_form_boundary(boundary));

    const std::string_view file(reinterpret_cast<const char*>(data), size);
    if (file.find("--" + boundary) != std::string_view::npos)
        return 0;
    const FormTextPart texts[] = { { "source", "device" }, { "title", "Запись с компьютера" } };
    const auto form = form_around_file(boundary, { "file", "meeting.wav", "audio/wav" }, texts);
    require(form.content_type() == "multipart/form-data; boundary=" + boundary);

    const std::string body = form.head + std::string(file) + form.tail;
    const auto parts = parts_of(body, boundary);
    require(parts.size() == 3);
    require(content_of(parts[0]) == file);
    require(content_of(parts[1]) == "device");
    require(content_of(parts[2]) == "Запись с компьютера");
    return 0;
}
