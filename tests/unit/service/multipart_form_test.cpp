/*
 * Checks the text that surrounds a file in a multipart form, and the boundary that separates its
 * parts. The form is built as a head and a tail, and the file's bytes go between them, so the file
 * itself need not be copied into it.
 */
#include <array>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "service/multipart_form.hpp"
#include "unit/service/form_boundary_shape.hpp"

namespace mirvo {
namespace {

TEST(FormAroundFile, PutsTheFileFirstAndTheTextPartsAfterItWithCrLfLines)
{
    constexpr std::array texts { FormTextPart { "source", "device" }, FormTextPart { "title", "Запись с компьютера" } };
    const auto form = form_around_file("b-1", { "file", "meeting.wav", "audio/wav" }, texts);

    EXPECT_EQ(form.content_type(), "multipart/form-data; boundary=b-1");
    EXPECT_EQ(form.head,
        "--b-1\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"meeting.wav\"\r\n"
        "Content-Type: audio/wav\r\n"
        "\r\n");
    // The first line break ends the file's bytes, as a delimiter has to start on a new line. The
    // last delimiter closes the form with two more hyphens. The title is spelled out as UTF-8
    // bytes.
    EXPECT_EQ(form.tail,
        "\r\n"
        "--b-1\r\n"
        "Content-Disposition: form-data; name=\"source\"\r\n"
        "\r\n"
        "device\r\n"
        "--b-1\r\n"
        "Content-Disposition: form-data; name=\"title\"\r\n"
        "\r\n"
        "\xD0\x97\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C \xD1\x81 "
        "\xD0\xBA\xD0\xBE\xD0\xBC\xD0\xBF\xD1\x8C\xD1\x8E\xD1\x82\xD0\xB5\xD1\x80\xD0\xB0\r\n"
        "--b-1--\r\n");
}

TEST(IsFormBoundary, TellsTheShape)
{
    EXPECT_TRUE(test::is_form_boundary("0123456789abcdef-0000000000000000-ffffffffffffffff-a0b1c2d3e4f50617"));
    // Refused in turn: capital hex digits, a last group of 15 digits, and a digit where the first
    // hyphen belongs.
    EXPECT_FALSE(test::is_form_boundary("0123456789ABCDEF-0000000000000000-ffffffffffffffff-a0b1c2d3e4f50617"));
    EXPECT_FALSE(test::is_form_boundary("0123456789abcdef-0000000000000000-ffffffffffffffff-a0b1c2d3e4f5061"));
    EXPECT_FALSE(test::is_form_boundary("0123456789abcdef00000000000000000-ffffffffffffffff-a0b1c2d3e4f50617"));
}

TEST(RandomFormBoundary, IsFourHexNumbersJoinedByHyphensAndNewEachTime)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto boundary = random_form_boundary();
        EXPECT_TRUE(test::is_form_boundary(boundary)) << boundary;
        seen.insert(boundary);
    }
    // A set keeps equal strings once, so 50 entries mean that no boundary came twice.
    EXPECT_EQ(seen.size(), 50u);
}

} // namespace
} // namespace mirvo
