/*
 * Turns received bytes into a status, fields and a decoded body with a state machine that can
 * pause and resume at any byte. Framing bytes go one by one into a line buffer, and each finished
 * line goes to the handler for the current state, which picks the next state; body bytes skip the
 * line buffer. The blank line after the fields decides how the body is framed, and m_left then
 * counts the bytes still owed to the body or chunk. The caller has to report the stream's end,
 * because a body without a declared length is complete only then.
 */
#include "platform/http1/answer_parser.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ranges>

#include "platform/http1/header_rules.hpp"

namespace mirvo {

namespace {

// The result is a view into the caller's text, so it must not outlive it. Text of spaces and tabs
// alone gives an empty view.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every Content-Length field and every value in a list must say the same number.
std::expected<std::optional<std::uint64_t>, AnswerBroken> content_length(const AnswerHead& head)
{
    // Stays empty when no field gives a length, which head_ended() treats differently from a
    // length of 0.
    std::optional<std::uint64_t> length;
    for (const auto& field : head.fields) {
        if (!same_header_name(field.name, "Content-Length"))
            continue;
        for (const auto part : std::views::split(std::string_view(field.value), ',')) {
            const auto text = trimmed(std::string_view(part.begin(), part.end()));
            std::uint64_t value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // "5, 5" gives 5, while "5, 6", "5," and "+5" are refused. A number too big for 64
            // bits comes back as an error from from_chars and is refused too.
            if (text.empty() || !std::ranges::all_of(text, is_digit) || error != std::errc()
                || end != text.data() + text.size() || (length && *length != value))
                return std::unexpected(AnswerBroken {});
            length = value;
        }
    }
    return length;
}

// Whether Transfer-Encoding is there at all, and whether its last coding is chunked.
struct Coding {
    bool present = false;
    bool chunked = false;
};

Coding transfer_coding(const AnswerHead& head)
{
    Coding coding;
    for (const auto& field : head.fields) {
        if (!same_header_name(field.name, "Transfer-Encoding"))
            continue;
        for (const auto part : std::views::split(std::string_view(field.value), ',')) {
            const auto name = trimmed(std::string_view(part.begin(), part.end()));
            if (name.empty())
                continue;
            coding.present = true;
            // Overwritten by each coding in turn, so the last one decides: "gzip, chunked" ends
            // true, "chunked, gzip" ends false.
            coding.chunked = same_header_name(name, "chunked");
        }
    }
    return coding;
}

} // namespace

// The view points into this head's own field, so it holds only while the head and its fields stay
// unchanged.
std::optional<std::string_view> AnswerHead::field(std::string_view name) const
{
    const auto found
        = std::ranges::find_if(fields, [&](const HttpHeader& field) { return same_header_name(field.name, name); });
    if (found == fields.end())
        return std::nullopt;
    return found->value;
}

std::expected<std::size_t, AnswerBroken> AnswerParser::feed(std::span<const char> data)
{
    std::size_t used = 0;
    // The state is checked again after every step, since one span may hold the end of the head,
    // the whole body and bytes beyond the answer. Those last bytes are left to the caller, who
    // sees them as a count below the span's size.
    while (used < data.size() && m_state != State::done) {
        switch (m_state) {
        case State::body_length:
        case State::chunk_data:
            // m_left is above zero in both states, because a zero length or zero chunk size leads
            // elsewhere, so each pass takes at least one byte.
            used += take_body_bytes(data.subspan(used), m_left);
            if (m_left == 0)
                m_state = m_state == State::body_length ? State::done : State::chunk_data_end;
            break;
        // Nothing in the bytes can end this state; only end_of_stream() does.
        case State::until_close:
            m_body.append(data.data() + used, data.size() - used);
            used = data.size();
            break;
        default:
            if (auto taken = take_line_byte(data[used++]); !taken)
                return std::unexpected(taken.error());
            break;
        }
    }
    return used;
}

// A stream that ends inside a head, a counted body, a chunk or the trailers is a cut-off answer
// and fails.
std::expected<void, AnswerBroken> AnswerParser::end_of_stream()
{
    if (m_state == State::until_close)
        m_state = State::done;
    if (m_state != State::done)
        return std::unexpected(AnswerBroken {});
    return {};
}

std::size_t AnswerParser::take_body_bytes(std::span<const char> data, std::uint64_t& left)
{
    // Compared in 64 bits and narrowed afterwards, so a length larger than size_t can hold is not
    // truncated first. The result is at most data.size().
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, data.size()));
    m_body.append(data.data(), count);
    left -= count;
    return count;
}

std::expected<void, AnswerBroken> AnswerParser::take_line_byte(char byte)
{
    // The head and the trailers count as a whole; any other line alone.
    if (m_state == State::status_line || m_state == State::fields || m_state == State::trailers)
        ++m_head_size;
    // Checked before the byte is stored, so m_line cannot grow past the limit. In the chunk states
    // m_head_size is 0 and only the line's own length counts.
    if (m_head_size > max_head_size || m_line.size() >= max_head_size)
        return std::unexpected(AnswerBroken {});
    if (byte != '\n') {
        m_line += byte;
        return {};
    }
    // The buffer is emptied before the handler runs, so the next byte starts a new line. The
    // clear() is needed because a moved-from string has no specified content.
    std::string line = std::move(m_line);
    m_line.clear();
    // A line may end in CR LF or in LF alone.
    if (line.ends_with('\r'))
        line.pop_back();
    return take_line(line);
}

std::expected<void, AnswerBroken> AnswerParser::take_line(std::string_view line)
{
    switch (m_state) {
    case State::status_line:
        // An empty line or two before the status line is left over from someone's last body.
        return line.empty() ? std::expected<void, AnswerBroken> {} : take_status_line(line);
    case State::fields:
        return line.empty() ? head_ended() : take_field_line(line);
    case State::chunk_size:
        return take_chunk_size(line);
    case State::chunk_data_end:
        if (!line.empty())
            return std::unexpected(AnswerBroken {});
        m_state = State::chunk_size;
        return {};
    case State::trailers:
        if (line.empty())
            m_state = State::done;
        return {};
    // The body states take their bytes in feed() without going through lines, so none of them
    // arrives here.
    default:
        return std::unexpected(AnswerBroken {});
    }
}

std::expected<void, AnswerBroken> AnswerParser::take_status_line(std::string_view line)
{
    // "HTTP/1.1 200 OK", the reason phrase optional.
    if (!(line.starts_with("HTTP/1.1 ") || line.starts_with("HTTP/1.0 ")) || line.size() < 12
        || !std::ranges::all_of(line.substr(9, 3), is_digit) || (line.size() > 12 && line[12] != ' '))
        return std::unexpected(AnswerBroken {});
    const int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // Three digits can still be too low a number, as in "099".
    if (status < 100)
        return std::unexpected(AnswerBroken {});
    // Replaces the whole head, so fields of an interim answer do not mix with those of the final
    // one.
    m_head = AnswerHead { status, {} };
    m_state = State::fields;
    return {};
}

std::expected<void, AnswerBroken> AnswerParser::take_field_line(std::string_view line)
{
    // front() needs a non-empty line; take_line() sends an empty one to head_ended() instead.
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line goes on with the field before it.
        if (m_head.fields.empty())
            return std::unexpected(AnswerBroken {});
        auto& value = m_head.fields.back().value;
        const auto more = trimmed(line);
        // "a" followed by the line "   b" becomes "a b": one space replaces the fold, and none is
        // added to an empty value.
        if (!more.empty())
            value += (value.empty() ? "" : " ") + std::string(more);
        return {};
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::unexpected(AnswerBroken {});
    HttpHeader field { std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))) };
    // With an empty value this tests the name alone. "Name : x" is refused, because the space
    // before the colon is no token character.
    if (!is_sendable_header({ field.name, {} }))
        return std::unexpected(AnswerBroken {});
    m_head.fields.push_back(std::move(field));
    return {};
}

// The order of the tests is the rule: interim heads, then answers that have no body whatever their
// fields say, then Transfer-Encoding, then Content-Length, and last a body that runs to the end of
// the stream.
std::expected<void, AnswerBroken> AnswerParser::head_ended()
{
    // Each head, interim or final, gets the full limit, and the trailers later start from zero as
    // well.
    m_head_size = 0;
    const int status = m_head.status;
    // 101 is not followed by another head, so it is kept as the final answer and ends without a
    // body below.
    if (status < 200 && status != 101) {
        // An interim answer; the final one follows.
        m_state = State::status_line;
        return {};
    }
    if (m_answer_to == AnswerTo::tunnel || status < 200 || status == 204 || status == 304) {
        m_state = State::done;
        return {};
    }
    // When Transfer-Encoding is present, Content-Length is not even read. Without chunked as the
    // last coding only the stream's end can mark the end of the body.
    if (const auto coding = transfer_coding(m_head); coding.present) {
        m_state = coding.chunked ? State::chunk_size : State::until_close;
        return {};
    }
    const auto length = content_length(m_head);
    if (!length)
        return std::unexpected(length.error());
    if (!*length) {
        m_state = State::until_close;
        return {};
    }
    m_left = **length;
    // A zero length must finish here: feed() leaves body_length only while handling a further
    // byte, which may not come.
    m_state = m_left == 0 ? State::done : State::body_length;
    return {};
}

// "1a;x=1" has two hex digits, so the size is 26 and the rest starts with ';'. A line without
// digits, one like "0x10", or a size beyond 64 bits is refused.
std::expected<void, AnswerBroken> AnswerParser::take_chunk_size(std::string_view line)
{
    const auto digits
        = std::ranges::find_if_not(line, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    const auto count = static_cast<std::size_t>(digits - line.begin());
    const auto rest = line.substr(count);
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + count, size, 16);
    // After the size only spaces and extensions ("; name=value"), which say nothing to this client.
    if (count == 0 || error != std::errc() || end != line.data() + count
        || !(rest.empty() || rest.front() == ';' || rest.front() == ' ' || rest.front() == '\t'))
        return std::unexpected(AnswerBroken {});
    // The zero-size chunk carries no data and ends the body; trailer lines follow up to an empty
    // one.
    if (size == 0) {
        m_state = State::trailers;
        return {};
    }
    m_left = size;
    m_state = State::chunk_data;
    return {};
}

} // namespace mirvo
