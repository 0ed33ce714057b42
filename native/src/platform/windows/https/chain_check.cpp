/*
 * Decides whether a server's certificate is accepted for a host name, in three steps that each can
 * only refuse. Windows builds the chain, the chain's top is compared with the program's own roots,
 * and the SSL policy then checks the name and usage. The first step's result feeds the other two.
 */
#include "platform/windows/https/chain_check.hpp"

#include <string>

namespace mirvo {

namespace {

// The chain ends in a root the system does not know: expected, since the roots are the program's.
constexpr DWORD root_unknown_to_the_system = CERT_TRUST_IS_UNTRUSTED_ROOT;
// SECURITY_FLAG_IGNORE_UNKNOWN_CA of wininet.h, a header this client has no other use for.
constexpr DWORD ignore_unknown_authority = 0x00000100;

// Null when a store or the chain cannot be made, which the caller takes as a refusal. A
// certificate without a store of its own adds none.
ChainContext build_chain(const CERT_CONTEXT& server, const RootStore& roots)
{
    CertStore extra(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    if (!extra || !CertAddStoreToCollection(extra.get(), roots.store(), 0, 0)
        || (server.hCertStore && !CertAddStoreToCollection(extra.get(), server.hCertStore, 0, 0)))
        return nullptr;
    CERT_CHAIN_PARA parameters {};
    parameters.cbSize = sizeof(parameters);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(nullptr, &server, nullptr, extra.get(), &parameters, 0, nullptr, &chain))
        return nullptr;
    return ChainContext(chain);
}

bool ends_in_a_built_in_root(const CERT_CHAIN_CONTEXT& chain, const RootStore& roots)
{
    if (chain.cChain == 0 || chain.rgpChain[0]->cElement == 0)
        return false;
    const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
    // Elements run from the server's certificate up: with three of them the top is at index 2.
    const CERT_CHAIN_ELEMENT& top = *simple.rgpElement[simple.cElement - 1];
    if ((top.TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) == 0)
        return false;
    // Only the unknown-root bit is forgiven. Alone, 0x20 masks to 0 and passes; together with an
    // expired certificate, 0x21 leaves 1 and the chain is refused.
    return (chain.TrustStatus.dwErrorStatus & ~root_unknown_to_the_system) == 0 && roots.holds(*top.pCertContext);
}

bool passes_ssl_policy(const CERT_CHAIN_CONTEXT& chain, std::wstring_view host)
{
    // A copy, since the policy wants terminated text through a pointer that is not const; it must
    // outlive the call below.
    std::wstring name(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl {};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = ignore_unknown_authority;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy {};
    policy.cbSize = sizeof(policy);
    policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status {};
    status.cbSize = sizeof(status);
    // The call's own result says only that the policy could be checked; the verdict is in dwError,
    // so both are needed.
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, &chain, &policy, &status) && status.dwError == 0;
}

} // namespace

bool server_is_trusted(const CERT_CONTEXT& server, const RootStore& roots, std::wstring_view host)
{
    const auto chain = build_chain(server, roots);
    return chain && ends_in_a_built_in_root(*chain, roots) && passes_ssl_policy(*chain, host);
}

} // namespace mirvo
