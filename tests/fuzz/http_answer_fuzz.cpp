// Any bytes as a server's answer to the portable HTTP/1.1 client, split anywhere: the parser must
// take every split to the same result (head, body, where the answer ended, or its refusal), never
// read past what it was given, and never stop taking bytes short of an answer's end; the whole
// client must end every exchange in an answer or one of its failure kinds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/http1/answer_parser.hpp"
#include "platform/http1/http1_client.hpp"
#include "support/scripted_streams.hpp"

namespace {

using namespace mirvo;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Outcome {
    bool refused = false;
    bool head_received = false;
    bool complete = false;
    bool whole_at_end = false;
    std::size_t used = 0;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> fields {};
    std::string body {};

    bool operator==(const Outcome&) const = default;
};

// Feeds `answer` in pieces of the sizes `sizes` gives in turn, as reads from a connection would.
template<typename Sizes> Outcome parse(std::string_view answer, AnswerTo answer_to, Sizes sizes)
{
    AnswerParser parser(answer_to);
    Outcome outcome;
    while (outcome.used < answer.size() && !parser.complete()) {
        const auto piece = answer.substr(outcome.used, std::min(sizes(), answer.size() - outcome.used));
        // A copy of exactly the piece, so that reading past it is a finding.
        const auto copy = std::make_unique_for_overwrite<char[]>(piece.size());
        std::ranges::copy(piece, copy.get());
        const auto used = parser.feed(std::span<const char>(copy.get(), piece.size()));
        if (!used)
            return Outcome { .refused = true };
        require(*used <= piece.size());
        // Short of the whole piece only where the answer ended.
        require(*used == piece.size() || parser.complete());
        outcome.used += *used;
    }
    outcome.head_received = parser.head_received();
    outcome.complete = parser.complete();
    outcome.whole_at_end = parser.end_of_stream().has_value();
    if (outcome.head_received) {
        outcome.status = parser.head().status;
        require(outcome.status >= 100 && outcome.status <= 999);
        for (const auto& field : parser.head().fields)
            outcome.fields.emplace_back(field.name, field.value);
    }
    outcome.body = parser.take_body();
    require(outcome.body.size() <= answer.size());
    return outcome;
}

void through_the_client(const std::string& answer, std::size_t read_size)
{
    auto shared = std::make_shared<test::ScriptedOpener::Shared>();
    shared->answers.push_back(answer);
    shared->read_size = read_size;
    Http1Client client(std::make_unique<test::ScriptedOpener>(shared), [](std::string_view) { return std::nullopt; });
    const std::string body = "{}";
    auto response = client.send({ "https://localhost/api/auth/login", {}, { std::as_bytes(std::span(body)) } });
    // Each redirect opens a connection that the script leaves without an answer.
    require(shared->connections.size() <= 2);
    if (!response) {
        require(
            response.error().kind == HttpFailureKind::sending || response.error().kind == HttpFailureKind::redirect);
        return;
    }
    const auto read = (*response)->read_body();
    require(read || read.error().kind == HttpFailureKind::decoding);
}

} // namespace

// Input: one byte that picks the answer's kind and how it is split, then the answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto answer_to = (data[0] & 0x80) != 0 ? AnswerTo::tunnel : AnswerTo::request;
    const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto whole = parse(answer, answer_to, [] { return std::size_t(-1); });
    const auto bytewise = parse(answer, answer_to, [] { return std::size_t(1); });
    std::uint32_t state = data[0] | 1u;
    const auto uneven = parse(answer, answer_to, [&state] {
        state = state * 1103515245u + 12345u;
        return std::size_t(1 + (state >> 16) % 23);
    });
    require(whole == bytewise);
    require(whole == uneven);

    if (answer_to == AnswerTo::request)
        through_the_client(answer, 1 + data[0] % 64);
    return 0;
}
