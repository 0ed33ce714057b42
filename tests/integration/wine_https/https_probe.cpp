// The Windows HTTPS client in a program of its own, for the Linux tests to run under Wine: one
// request from the command line, its outcome on standard output, one item a line:
//   https_probe ROOTS.pem URL [-H NAME VALUE]... [-B PIECE_FILE]...
// prints "sent N" for each count of body bytes handed over, then "status N" and "body HEX", or
// "failure KIND URL" / "body-failure KIND".
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/windows/https/schannel_transport.hpp"

namespace {

using namespace mirvo;

std::string contents_of(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

const char* kind_name(HttpFailureKind kind)
{
    switch (kind) {
    case HttpFailureKind::builder:
        return "builder";
    case HttpFailureKind::sending:
        return "sending";
    case HttpFailureKind::redirect:
        return "redirect";
    case HttpFailureKind::decoding:
        return "decoding";
    }
    return "?";
}

std::string hex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: https_probe ROOTS.pem URL [-H NAME VALUE]... [-B PIECE_FILE]...\n", stderr);
        return 2;
    }
    const std::string roots = contents_of(argv[1]);
    HttpRequest request { argv[2], {}, {} };
    std::vector<std::string> pieces;
    pieces.reserve(static_cast<std::size_t>(argc));
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-H" && i + 2 < argc) {
            request.headers.push_back({ argv[i + 1], argv[i + 2] });
            i += 2;
        } else if (option == "-B" && i + 1 < argc) {
            pieces.push_back(contents_of(argv[++i]));
            request.body.push_back(std::as_bytes(std::span(pieces.back())));
        } else {
            std::fprintf(stderr, "https_probe: unknown argument %s\n", option.c_str());
            return 2;
        }
    }
    std::vector<std::uint64_t> sent;
    request.on_body_sent = [&sent](std::uint64_t count) { sent.push_back(count); };

    SchannelTransport transport;
    auto client = transport.new_client(roots);
    if (!client) {
        std::printf("failure %s %s\n", kind_name(client.error().kind), client.error().url.c_str());
        return 0;
    }
    auto response = (*client)->send(request);
    for (const auto count : sent)
        std::printf("sent %llu\n", static_cast<unsigned long long>(count));
    if (!response) {
        std::printf("failure %s %s\n", kind_name(response.error().kind), response.error().url.c_str());
        return 0;
    }
    std::printf("status %d\n", (*response)->status());
    const auto body = (*response)->read_body();
    if (body)
        std::printf("body %s\n", hex(*body).c_str());
    else
        std::printf("body-failure %s\n", kind_name(body.error().kind));
    return 0;
}
