#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"

namespace mirvo {

// The answer cannot be an HTTP/1.1 answer, or ended before its end.
struct AnswerBroken { };

struct AnswerHead {
    int status = 0;
    std::vector<HttpHeader> fields; // in the order received, values without surrounding space

    // The first field of that name (compared without case).
    std::optional<std::string_view> field(std::string_view name) const;
};

// What the request was: a proxy's answer to CONNECT has no body when it opens the tunnel.
enum class AnswerTo { request, tunnel };

// Reads one answer from bytes as they come, split anywhere: the interim (1xx) heads it skips,
// the final head, then the body framed by chunked coding, Content-Length or the end of the
// stream. Memory stays bounded by the limit on a head's size and the body itself.
class AnswerParser {
public:
    // A head longer than this (curl's limit) is refused rather than held.
    static constexpr std::size_t max_head_size = 100 * 1024;

    explicit AnswerParser(AnswerTo answer_to = AnswerTo::request)
        : m_answer_to(answer_to)
    {
    }

    // Takes bytes from the front of `data` and returns how many it took: all of them, unless the
    // answer ended within them. Body bytes are kept for `take_body`.
    std::expected<std::size_t, AnswerBroken> feed(std::span<const char> data);
    // The stream ended: the answer is whole if its body runs to the end of the stream or had ended.
    std::expected<void, AnswerBroken> end_of_stream();

    bool head_received() const { return m_state > State::fields; }
    bool complete() const { return m_state == State::done; }
    const AnswerHead& head() const { return m_head; }
    std::string take_body() { return std::move(m_body); }

private:
    enum class State {
        status_line,
        fields,
        body_length,
        chunk_size,
        chunk_data,
        chunk_data_end,
        trailers,
        until_close,
        done
    };

    std::expected<void, AnswerBroken> take_line_byte(char byte);
    std::expected<void, AnswerBroken> take_line(std::string_view line);
    std::expected<void, AnswerBroken> take_status_line(std::string_view line);
    std::expected<void, AnswerBroken> take_field_line(std::string_view line);
    std::expected<void, AnswerBroken> take_chunk_size(std::string_view line);
    std::expected<void, AnswerBroken> head_ended();
    std::size_t take_body_bytes(std::span<const char> data, std::uint64_t& left);

    AnswerTo m_answer_to;
    State m_state = State::status_line;
    AnswerHead m_head;
    std::string m_line; // the line being received, without its end
    std::size_t m_head_size = 0; // bytes of the head (or the trailers) so far
    std::uint64_t m_left = 0; // of the Content-Length body or of the chunk
    std::string m_body;
};

} // namespace mirvo
