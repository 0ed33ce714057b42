#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace mirvo::test {

template<auto release> struct OpenSslRelease {
    void operator()(auto* handle) const { release(handle); }
};

using OpenSslBio = std::unique_ptr<BIO, OpenSslRelease<BIO_free>>;
using OpenSslKey = std::unique_ptr<EVP_PKEY, OpenSslRelease<EVP_PKEY_free>>;
using OpenSslCertificate = std::unique_ptr<X509, OpenSslRelease<X509_free>>;
using OpenSslContext = std::unique_ptr<SSL_CTX, OpenSslRelease<SSL_CTX_free>>;
using OpenSslConnection = std::unique_ptr<SSL, OpenSslRelease<SSL_free>>;

} // namespace mirvo::test
