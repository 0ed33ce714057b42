#pragma once

#include <string_view>

#include <windows.h>

#include <wincrypt.h>

#include "platform/windows/https/root_store.hpp"

namespace mirvo {

// Whether the server's certificate may be trusted for `host`: its chain, built with the roots and
// the certificates the server sent as the only extra stores, must end in one of the built-in roots
// (whatever the system's stores say), hold no other fault, and pass the SSL policy for the name.
bool server_is_trusted(const CERT_CONTEXT& server, const RootStore& roots, std::wstring_view host);

} // namespace mirvo
