// The service's answers through the program's real handling, over a scripted transport: a status,
// whether the exchange or the body read fails, and any body. Every input must end in a result or
// one of the error texts the page knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/failure_texts.hpp"
#include "service/login.hpp"
#include "support/scripted_transport.hpp"

namespace {

using namespace mirvo;
using test::Script;
using test::ScriptedTransport;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const ServiceEndpoint SERVICE { "https://mirvo.test/api", "" };

void sign_in(const Script& script)
{
    ScriptedTransport transport(script);
    AccessToken token;
    token.replace("earlier");
    const auto result = login(token, transport, SERVICE, "user@mirvo.ru", "secret");
    if (result) {
        // A body holding a NUL is no JSON, whatever comes before the NUL.
        require(!script.send_fails && !script.body_fails && script.body.find('\0') == std::string::npos);
        return;
    }
    const std::string text = failure_text(result.error());
    require(text == "Неверный email или пароль" || text == "error decoding response body"
        || text == "Нет связи с Mirvo: error sending request for url (https://mirvo.test/api/auth/login)");
    require(token.signed_in().token == "earlier");
}

} // namespace

// Input: one byte of flags, two bytes of status, then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    Script script;
    script.send_fails = (data[0] & 1) != 0;
    script.body_fails = (data[0] & 2) != 0;
    script.status = (data[1] << 8 | data[2]) % 1000;
    script.body.assign(reinterpret_cast<const char*>(data + 3), size - 3);
    sign_in(script);
    return 0;
}
