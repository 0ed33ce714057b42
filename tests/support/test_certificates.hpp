#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirvo::test {

// A test authority and a server certificate it signed, all PEM text.
struct TestCertificates {
    std::string authority_pem; // what a client must trust
    std::string server_certificate_pem;
    std::string server_key_pem;

    // A fresh authority (EC P-256, valid from an hour ago for two days) and a server certificate
    // for the given subjectAltName list.
    static std::expected<TestCertificates, std::string> generate(
        std::string_view subject_alt_names = "IP:127.0.0.1,DNS:localhost");

    // ca.pem, server.pem and server.key as written by make_test_ca.sh.
    static std::expected<TestCertificates, std::string> load(const std::filesystem::path& directory);
};

} // namespace mirvo::test
