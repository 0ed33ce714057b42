#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.hpp"

namespace mirvo::test {

// The Windows HTTPS client, run under Wine: each request is made by the cross-built https_probe
// in a Wine process of its own, with the Linux process's environment (so its proxy variables);
// its outcome comes back as this interface's values. The body-sent counts the probe saw are told
// to the request's on_body_sent once the exchange has ended.
class WineTransport final : public HttpTransport {
public:
    // `prefix` is the Wine prefix, made on first use; `scratch` a folder for the probe's files.
    WineTransport(std::filesystem::path probe, std::filesystem::path prefix, std::filesystem::path scratch);

    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view trusted_roots_pem) override;

    // Makes the prefix if it is missing and keeps one Wine server running for the next
    // half minute, so that each probe starts in a fraction of a second. False if Wine cannot run.
    bool prepare();

    // Every "sent" count of the last exchange, as the Windows client reported them.
    const std::vector<std::uint64_t>& last_counts() const { return m_counts; }

    struct Outcome {
        std::vector<std::uint64_t> counts;
        std::expected<int, HttpFailure> status;
        std::expected<std::string, HttpFailure> body;
    };
    Outcome run(std::string_view roots, const HttpRequest& request);

private:
    std::filesystem::path m_probe;
    std::filesystem::path m_prefix;
    std::filesystem::path m_scratch;
    std::vector<std::uint64_t> m_counts;
};

} // namespace mirvo::test
