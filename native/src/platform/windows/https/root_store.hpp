#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include <windows.h>

#include <wincrypt.h>

#include "platform/c_handle.hpp"

namespace mirvo {

struct NoRoots { };

inline void close_cert_store(HCERTSTORE store) { CertCloseStore(store, 0); }

using CertStore = CHandle<void, close_cert_store>;
using CertificateContext = CHandle<const CERT_CONTEXT, CertFreeCertificateContext>;
using ChainContext = CHandle<const CERT_CHAIN_CONTEXT, CertFreeCertificateChain>;

// The built-in root authorities as a certificate store in memory, made from the program's PEM
// bundle: what alone vouches for a server. The system's stores play no part.
class RootStore {
public:
    // Fails when the bundle holds no certificate that can be read.
    static std::expected<std::shared_ptr<const RootStore>, NoRoots> from_pem(std::string_view bundle);

    HCERTSTORE store() const { return m_store.get(); }
    // Whether this very certificate (byte for byte) is one of the roots.
    bool holds(const CERT_CONTEXT& certificate) const;

    explicit RootStore(CertStore store); // use `from_pem`

private:
    CertStore m_store;
};

} // namespace mirvo
