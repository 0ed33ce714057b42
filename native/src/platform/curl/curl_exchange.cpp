/*
 * Runs one HTTPS POST through libcurl, pausing between the answer's head and its body. start
 * checks the request and sets every option, then wait_for_head and read_body both drive the same
 * transfer through run_until, each with its own stopping condition. While curl runs, it calls back
 * into the object to fetch the request body, inspect header lines and collect the answer's body.
 * The callbacks record what they see in members, and the loop's callers read these to decide
 * between success and a kind of failure.
 */
#include "platform/curl/curl_exchange.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/http1/header_rules.hpp"

namespace mirvo {

namespace {

// Not a time-out: only how long one wait for socket activity lasts before curl looks at its
// own timers again. The exchange itself waits as long as the connection lives.
constexpr int wake_interval_ms = 1000;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && same_header_name(text.substr(0, prefix.size()), prefix);
}

// Line ends count as blanks too, so the "\r\n" that closes a head trims to an empty text.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name)
{
    return std::ranges::any_of(headers, [&](const HttpHeader& header) { return same_header_name(header.name, name); });
}

bool is_https_address(const std::string& url)
{
    // curl reads the address as a C string and would stop at an embedded null, so the check would
    // cover only the part before it.
    if (url.find('\0') != std::string::npos)
        return false;
    const CHandle<CURLU, curl_url_cleanup> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return false;
    // curl allocates the scheme text for the caller, who must give it back with curl_free.
    const CHandle<char, curl_free> owned_scheme(scheme);
    return std::string_view(scheme) == "https";
}

// Turns the request's headers into curl's list, adding lines that override curl's own defaults.
// One header that may not be sent fails the whole request. A name with a colon and nothing after
// it, as in "Expect:", tells curl to leave that header out.
std::expected<CurlList, HttpFailure> header_list(const HttpRequest& request)
{
    std::vector<std::string> lines;
    for (const auto& header : request.headers) {
        if (!is_sendable_header(header))
            return std::unexpected(HttpFailure { HttpFailureKind::builder, request.url });
        // "Name;" is how curl is told to send a header with an empty value.
        lines.push_back(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    if (!has_header(request.headers, "Accept"))
        lines.emplace_back("Accept: */*");
    // Unless the request names its type, curl would label every POST as a URL-encoded form.
    if (!has_header(request.headers, "Content-Type"))
        lines.emplace_back("Content-Type:");
    // Bodies go out at once rather than after a "100 Continue" that some servers never send.
    lines.emplace_back("Expect:");

    // curl_slist_append copies the text, so `lines` may go once the list is built.
    CurlList list;
    for (const auto& line : lines) {
        // On failure the append returns null and leaves the old list as it was, still owned by
        // `list` and freed on return.
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer)
            return std::unexpected(HttpFailure { HttpFailureKind::builder, request.url });
        // Once the list has an entry, append returns the same head pointer again. Resetting
        // without releasing first would free the very list that is being kept.
        static_cast<void>(list.release());
        list.reset(longer);
    }
    return list;
}

} // namespace

CurlExchange::CurlExchange(std::string url, BodyPieces body)
    : m_url(std::move(url))
    , m_request_body(std::move(body))
{
}

// An easy handle must leave its multi handle before either is cleaned up. The flag is set only
// once the two were joined, so an exchange whose configuration failed skips this.
CurlExchange::~CurlExchange()
{
    if (m_attached)
        curl_multi_remove_handle(m_multi.get(), m_easy.get());
}

std::expected<std::unique_ptr<CurlExchange>, HttpFailure> CurlExchange::start(
    std::string_view trusted_roots_pem, const HttpRequest& request)
{
    // The exchange lives on the heap because curl is given its address for the callbacks and it
    // must not move afterwards. The body is held as views, so the request's bytes must stay alive
    // while they may still be sent or sent again.
    auto exchange = std::make_unique<CurlExchange>(request.url, BodyPieces(request.body));
    auto configured = exchange->configure(trusted_roots_pem, request);
    if (!configured)
        return std::unexpected(std::move(configured.error()));
    return exchange;
}

std::expected<void, HttpFailure> CurlExchange::configure(std::string_view trusted_roots_pem, const HttpRequest& request)
{
    const HttpFailure unbuildable { HttpFailureKind::builder, m_url };
    if (!is_https_address(m_url))
        return std::unexpected(unbuildable);
    auto headers = header_list(request);
    if (!headers)
        return std::unexpected(std::move(headers.error()));
    // curl keeps only a pointer to the header list, so the list has to live in the object as long
    // as the easy handle does.
    m_headers = std::move(*headers);
    m_on_body_sent = request.on_body_sent;

    m_multi.reset(curl_multi_init());
    m_easy.reset(curl_easy_init());
    if (!m_multi || !m_easy)
        return std::unexpected(unbuildable);

    // curl takes its own copy of the certificates, so this local and the caller's text need not
    // outlast the call; the const_cast only satisfies the field's type.
    curl_blob roots { const_cast<char*>(trusted_roots_pem.data()), trusted_roots_pem.size(), CURL_BLOB_COPY };
    CURLcode result = CURLE_OK;
    // The first option that fails stops the later ones from being set, and one check at the end
    // covers them all. curl_easy_setopt is variadic and converts nothing, so numeric values must
    // already be long or curl_off_t, as the option expects.
    auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = curl_easy_setopt(m_easy.get(), option, value);
    };
    set(CURLOPT_URL, m_url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Only the built-in roots vouch for a server (or an HTTPS proxy), never the system's store.
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_CAINFO_BLOB, &roots);
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    // curl cannot switch its connect time-out off (0 means its default of 300 s); this is the
    // longest it accepts, about 24 days, so a connection or handshake is never given up on.
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    // The proxy's answer to CONNECT is not the server's head.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTPHEADER, m_headers.get());
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request_body.size()));
    set(CURLOPT_READFUNCTION, &CurlExchange::on_read);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_SEEKFUNCTION, &CurlExchange::on_seek);
    set(CURLOPT_SEEKDATA, this);
    set(CURLOPT_HEADERFUNCTION, &CurlExchange::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlExchange::on_body);
    set(CURLOPT_WRITEDATA, this);
    // The handles are joined only if every option was accepted. Nothing goes over the network yet;
    // that starts with the first curl_multi_perform.
    if (result != CURLE_OK || curl_multi_add_handle(m_multi.get(), m_easy.get()) != CURLM_OK)
        return std::unexpected(unbuildable);
    m_attached = true;
    return {};
}

std::expected<void, HttpFailure> CurlExchange::wait_for_head()
{
    run_until([this] { return m_head_received; });
    // The head is looked at before the result, because one round may bring in the head and then
    // break off within the body. The caller still gets the status, and read_body reports the
    // failure.
    if (m_head_received)
        return {};
    if (m_result != CURLE_OK)
        return std::unexpected(failure_before_head());
    // Ended well on an answer that looked like a redirect but was not followed.
    long code = 0;
    // take_header_line skipped this head as a redirect, so the status has not been stored yet and
    // is fetched here.
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code);
    m_status = static_cast<int>(code);
    m_head_received = true;
    return {};
}

// Carries the transfer on from where wait_for_head left it; body bytes that came in along with the
// head are already in m_body. Any failure from here on is reported as decoding. The text is moved
// out, so call this once.
std::expected<std::string, HttpFailure> CurlExchange::read_body()
{
    run_until([] { return false; });
    if (m_result != CURLE_OK)
        return std::unexpected(HttpFailure { HttpFailureKind::decoding, m_url });
    return std::move(m_body);
}

// Drives the transfer until it ends or `done` holds. It returns at once if the transfer has
// already ended, and the outcome is left in m_ended and m_result.
template<typename Done> void CurlExchange::run_until(Done done)
{
    while (!m_ended) {
        int running = 0;
        // A failure of the multi handle itself carries no transfer result, so a general curl error
        // stands in for it and the loop cannot go on forever.
        if (curl_multi_perform(m_multi.get(), &running) != CURLM_OK) {
            end(CURLE_FAILED_INIT);
            return;
        }
        int queued = 0;
        // The end of a transfer, good or bad, is told only through this message queue, not by the
        // return value of curl_multi_perform.
        while (const CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE)
                end(message->data.result);
        }
        // Tested before the poll, since otherwise a head that has just arrived could wait up to a
        // full wake interval.
        if (m_ended || done())
            return;
        if (curl_multi_poll(m_multi.get(), nullptr, 0, wake_interval_ms, nullptr) != CURLM_OK)
            end(CURLE_FAILED_INIT);
    }
}

void CurlExchange::end(CURLcode result)
{
    m_ended = true;
    m_result = result;
}

// Separates a failed redirect from a failed send. The same curl code can mean either: an
// unsupported protocol counts as a redirect failure only if a redirect was seen before it.
HttpFailure CurlExchange::failure_before_head() const
{
    // A redirect to an address curl may not go to fails as that address's protocol or form.
    const bool redirect = m_result == CURLE_TOO_MANY_REDIRECTS
        || (m_redirects > 0 && (m_result == CURLE_UNSUPPORTED_PROTOCOL || m_result == CURLE_URL_MALFORMAT));
    return { redirect ? HttpFailureKind::redirect : HttpFailureKind::sending, m_url };
}

// Gets every header line in turn, including the status line and the blank line that ends a head.
// For a 302 with "Location: /b" followed by a 200, the first blank line raises m_redirects to 1
// and the second stores status 200 and marks the head as received.
void CurlExchange::take_header_line(std::string_view line)
{
    // Each answer starts with a status line, so a Location from an earlier answer must not count
    // for this one.
    if (line.starts_with("HTTP/")) {
        m_location_seen = false;
        return;
    }
    if (starts_with_ignoring_case(line, "Location:")) {
        // 9 is the length of "Location:". A Location without a value gives nothing to follow, so
        // such a 3xx is taken as the final answer.
        m_location_seen = !trimmed(line.substr(9)).empty();
        return;
    }
    if (!trimmed(line).empty())
        return;
    // The head has ended; curl goes on past interim answers and redirects it follows.
    long code = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200)
        return;
    if (code >= 300 && code < 400 && m_location_seen) {
        ++m_redirects;
        return;
    }
    m_status = static_cast<int>(code);
    m_head_received = true;
}

std::size_t CurlExchange::on_header(char* data, std::size_t size, std::size_t count, void* exchange)
{
    // Returning fewer bytes than were offered would make curl abort the transfer, so the full
    // count is reported even for lines that are ignored.
    static_cast<CurlExchange*>(exchange)->take_header_line(std::string_view(data, size * count));
    return size * count;
}

std::size_t CurlExchange::on_body(char* data, std::size_t size, std::size_t count, void* exchange)
{
    static_cast<CurlExchange*>(exchange)->m_body.append(data, size * count);
    return size * count;
}

// The position can go backwards: when curl rewinds to send the body again, the listener hears 0
// and then rising values once more.
void CurlExchange::body_sent_until(std::uint64_t position)
{
    m_body_sent = position;
    if (m_on_body_sent)
        m_on_body_sent(position);
}

std::size_t CurlExchange::on_read(char* buffer, std::size_t size, std::size_t count, void* exchange)
{
    auto& self = *static_cast<CurlExchange*>(exchange);
    // A return of 0 tells curl that the body is complete, which matches what BodyPieces gives at
    // its end.
    const auto copied = self.m_request_body.read(std::span(reinterpret_cast<std::byte*>(buffer), size * count));
    if (copied > 0)
        self.body_sent_until(self.m_body_sent + copied);
    return copied;
}

int CurlExchange::on_seek(void* exchange, curl_off_t offset, int origin)
{
    // This answer leaves curl free to find another way, while the failure below ends the transfer.
    if (origin != SEEK_SET || offset < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    auto& self = *static_cast<CurlExchange*>(exchange);
    if (!self.m_request_body.seek(static_cast<std::uint64_t>(offset)))
        return CURL_SEEKFUNC_FAIL;
    self.body_sent_until(static_cast<std::uint64_t>(offset));
    return CURL_SEEKFUNC_OK;
}

} // namespace mirvo
