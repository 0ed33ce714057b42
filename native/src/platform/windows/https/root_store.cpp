/*
 * Turns a PEM bundle into a certificate store in memory and answers whether a given certificate is
 * in it. Each block between the markers is decoded to DER and added on its own, so one unreadable
 * block does not spoil the rest.
 */
#include "platform/windows/https/root_store.hpp"

#include <string>
#include <vector>

namespace mirvo {

namespace {

constexpr std::string_view pem_begin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view pem_end = "-----END CERTIFICATE-----";

// Asks for the size first, then decodes into a buffer of that size. An empty result means the
// block could not be decoded.
std::vector<BYTE> decoded(std::string_view pem_block)
{
    DWORD size = 0;
    const auto length = static_cast<DWORD>(pem_block.size());
    if (!CryptStringToBinaryA(pem_block.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem_block.data(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

} // namespace

// Takes over the store. make_shared in from_pem could not call a private constructor.
RootStore::RootStore(CertStore store)
    : m_store(std::move(store))
{
}

std::expected<std::shared_ptr<const RootStore>, NoRoots> RootStore::from_pem(std::string_view bundle)
{
    CertStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store)
        return std::unexpected(NoRoots {});
    // Counts accepted blocks, not distinct certificates: a duplicate finds the existing entry and
    // still succeeds.
    std::size_t added = 0;
    for (auto begin = bundle.find(pem_begin); begin != std::string_view::npos;
         begin = bundle.find(pem_begin, begin + 1)) {
        // With no end marker after this block, no later block can have one either, so the search
        // stops.
        const auto end = bundle.find(pem_end, begin);
        if (end == std::string_view::npos)
            break;
        // The end marker is part of the block: begin 0 and end 1200 give 1225 characters.
        const auto der = decoded(bundle.substr(begin, end + pem_end.size() - begin));
        // A certificate Windows cannot read (an unusual algorithm) is left out, as it could never
        // vouch for a server here anyway.
        if (!der.empty()
            && CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING, nullptr))
            ++added;
    }
    if (added == 0)
        return std::unexpected(NoRoots {});
    return std::make_shared<const RootStore>(std::move(store));
}

bool RootStore::holds(const CERT_CONTEXT& certificate) const
{
    // The search returns a context of its own that must be freed, hence the holder.
    const CertificateContext found(
        CertFindCertificateInStore(m_store.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, &certificate, nullptr));
    return found != nullptr;
}

} // namespace mirvo
