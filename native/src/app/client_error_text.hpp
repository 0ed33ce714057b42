#pragma once

#include <string>

#include "platform/http_client.hpp"

namespace mirvo {

// The client's one-line English description of a failure, which the commands put into their
// Russian texts ("Нет связи с Mirvo: {}", "Ошибка загрузки: {}").
std::string client_error_text(const HttpFailure& failure);

} // namespace mirvo
