/*
 * Makes a certificate authority and a server certificate signed by it, or reads such a set from
 * disk, and hands it back as PEM text. Generating makes two P-256 keys, builds an unsigned
 * certificate for each, adds the extensions of its role and signs last, because the signature
 * covers the extensions. The authority must be finished first: its name and key identifier go into
 * the server certificate. Failures come back as a short text saying which step or file it was.
 */
#include "support/test_certificates.hpp"

#include <fstream>
#include <memory>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/openssl_handles.hpp"

namespace mirvo::test {

namespace {

using Key = OpenSslKey;
using Certificate = OpenSslCertificate;

// In seconds, the unit X509_gmtime_adj counts in. Starting an hour back keeps a new certificate
// valid for a clock that runs a little slow.
constexpr long one_hour = 3600;

// Parses `value` in OpenSSL's configuration syntax and appends the result. X509_add_ext stores a
// copy, so the local handle still owns its own object; false means that the value did not parse or
// could not be added.
bool add_extension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // Some values are worked out from the certificates in this context: "hash" from the subject's
    // public key, "keyid" from the issuer's key identifier. The public key must therefore be set
    // before these are added.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const OpenSslExtension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// An unsigned certificate for `key`, named `common_name`, issued by `issuer` (itself when none).
Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer)
{
    Certificate certificate(X509_new());
    if (!certificate)
        return nullptr;
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Keeps the serial below 2^127, so its DER integer fits in 16 bytes; a first byte of 0xff
    // would need a zero byte in front to stay positive.
    serial[0] &= 0x7f;
    const OpenSslNumber number(BN_bin2bn(serial, sizeof serial, nullptr));
    const bool serial_set = number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()));

    // Points into the certificate, which keeps ownership: adding an entry to it names the
    // certificate directly.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Version 2 means X.509 v3, which extensions require. The chain runs left to right and stops
    // at the first failure; the common name goes in before the issuer is set, since a self-issued
    // certificate copies its own name there and would otherwise get an empty one.
    const bool ready = serial_set && X509_set_version(certificate.get(), 2)
        && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -one_hour)
        && X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 48 * one_hour)
        && X509_set_pubkey(certificate.get(), key)
        && X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0)
        && X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    if (!ready)
        return nullptr;
    X509* signer = issuer ? issuer : certificate.get();
    // The subject key identifier goes first: a self-signed certificate is its own signer, and its
    // authority key identifier refers to that value.
    if (!add_extension(certificate.get(), signer, NID_subject_key_identifier, "hash")
        || !add_extension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always"))
        return nullptr;
    return certificate;
}

// Signs `certificate` with `key` so that the signature's r and s each fill the curve's size. Wine's
// certificate check (the Windows client's tests run under Wine 8) misreads an ECDSA signature
// whose r or s is shorter than that (a zero top byte: one in 256 each), and so rejected about one
// certificate pair in seventy; a fresh signature has a fresh nonce, so a try or two will do.
bool sign_whole(X509* certificate, EVP_PKEY* key)
{
    // Bits rounded up to whole bytes: for P-256, (256 + 7) / 8 = 32.
    const int size = (EVP_PKEY_get_bits(key) + 7) / 8;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Signing again replaces the signature before it, so the certificate carries only the last
        // one.
        if (!X509_sign(certificate, key, EVP_sha256()))
            return false;
        const ASN1_BIT_STRING* signature = nullptr;
        X509_get0_signature(&signature, nullptr, certificate);
        // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy and the certificate's own
        // pointer stays put.
        const unsigned char* der = signature->data;
        const OpenSslEcdsaSignature parsed(d2i_ECDSA_SIG(nullptr, &der, signature->length));
        if (!parsed)
            return false;
        // BN_num_bytes leaves out leading zero bytes: an r below 2^248 counts as 31 rather than
        // 32, and the loop signs again.
        if (BN_num_bytes(ECDSA_SIG_get0_r(parsed.get())) == size
            && BN_num_bytes(ECDSA_SIG_get0_s(parsed.get())) == size)
            return true;
    }
    return false;
}

std::string to_pem(X509* certificate)
{
    OpenSslBio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    // The bytes belong to the BIO and have no terminating zero, so they are copied by length
    // before the BIO goes.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string to_pem(EVP_PKEY* key)
{
    OpenSslBio bio(BIO_new(BIO_s_mem()));
    // With no cipher given the key is written unencrypted, and a server can load it without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::unexpected("cannot read " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::expected<TestCertificates, std::string> TestCertificates::generate(std::string_view subject_alt_names)
{
    const Key authority_key(EVP_EC_gen("P-256"));
    const Key server_key(EVP_EC_gen("P-256"));
    if (!authority_key || !server_key)
        return std::unexpected("cannot make EC keys");

    const Certificate authority = make_certificate(authority_key.get(), "Mirvo Test Authority", nullptr);
    if (!authority || !add_extension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !add_extension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        || !sign_whole(authority.get(), authority_key.get()))
        return std::unexpected("cannot make the test authority");

    // OpenSSL wants a zero-terminated string, which a string_view does not promise.
    const std::string alt_names(subject_alt_names);
    const Certificate server = make_certificate(server_key.get(), "Mirvo Test Server", authority.get());
    if (!server || !add_extension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !add_extension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature")
        || !add_extension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth")
        || !add_extension(server.get(), authority.get(), NID_subject_alt_name, alt_names.c_str())
        || !sign_whole(server.get(), authority_key.get()))
        return std::unexpected("cannot make the server certificate");

    // The authority's private key is not returned, so nothing more can be signed under this
    // authority.
    return TestCertificates { to_pem(authority.get()), to_pem(server.get()), to_pem(server_key.get()) };
}

// Reads all three files before looking at the results; when several are unreadable, the first in
// the order authority, certificate, key is reported. The contents are not parsed here.
std::expected<TestCertificates, std::string> TestCertificates::load(const std::filesystem::path& directory)
{
    auto authority = read_text(directory / "ca.pem");
    auto certificate = read_text(directory / "server.pem");
    auto key = read_text(directory / "server.key");
    if (!authority)
        return std::unexpected(authority.error());
    if (!certificate)
        return std::unexpected(certificate.error());
    if (!key)
        return std::unexpected(key.error());
    return TestCertificates { std::move(*authority), std::move(*certificate), std::move(*key) };
}

} // namespace mirvo::test
