#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/c_handle.hpp"

namespace mirvo::test {

using OpenSslBio = CHandle<BIO, BIO_free>;
using OpenSslKey = CHandle<EVP_PKEY, EVP_PKEY_free>;
using OpenSslCertificate = CHandle<X509, X509_free>;
using OpenSslExtension = CHandle<X509_EXTENSION, X509_EXTENSION_free>;
using OpenSslNumber = CHandle<BIGNUM, BN_free>;
using OpenSslEcdsaSignature = CHandle<ECDSA_SIG, ECDSA_SIG_free>;
using OpenSslContext = CHandle<SSL_CTX, SSL_CTX_free>;
using OpenSslConnection = CHandle<SSL, SSL_free>;

} // namespace mirvo::test
