/*
 * Creates the HTTPS transport on Windows, which is the Schannel one.
 */
#include "platform/windows/https_transport.hpp"

#include "platform/windows/https/schannel_transport.hpp"

namespace mirvo {

std::unique_ptr<HttpTransport> create_https_transport() { return std::make_unique<SchannelTransport>(); }

} // namespace mirvo
