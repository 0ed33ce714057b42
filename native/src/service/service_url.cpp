/*
 * Forms request addresses by plain joining; the path brings the slash between.
 */
#include "service/service_url.hpp"

namespace mirvo {

std::string service_url(const ServiceEndpoint& service, std::string_view path)
{
    return service.api_base + std::string(path);
}

} // namespace mirvo
