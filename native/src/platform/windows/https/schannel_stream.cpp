/*
 * Runs TLS over a plain byte stream: Schannel transforms buffers, and this code moves the bytes.
 * `secure` obtains credentials, completes the handshake, has the server's certificate checked and
 * then reads the record sizes that `write` needs. m_received carries encrypted bytes between
 * steps: what the handshake leaves over is where `read` begins, and a handshake message met by
 * `read` goes back to `handshake` through it. m_plain_text and m_plain_read keep decrypted text
 * the caller has not yet taken.
 */
#include "platform/windows/https/schannel_stream.hpp"

#include <algorithm>
#include <array>

#include "platform/windows/https/chain_check.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

// ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate the output tokens, which therefore go back
// through FreeContextBuffer. ISC_REQ_MANUAL_CRED_VALIDATION leaves the certificate unjudged during
// the handshake, so `secure` must call peer_is_trusted afterwards.
constexpr ULONG context_requirements = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY
    | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;
// The most one read takes from the plain stream, 16896 bytes; a record that is longer or arrives
// split is gathered in m_received.
constexpr std::size_t read_step = 16 * 1024 + 512;

using CertificateHolder = CHandle<const CERT_CONTEXT, CertFreeCertificateContext>;

} // namespace

std::expected<std::unique_ptr<Credentials>, StreamBroken> Credentials::acquire()
{
    // TLS 1.3 where this Schannel offers it through these settings; TLS 1.2 alone where it refuses them.
    for (const DWORD protocols :
        { DWORD(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT), DWORD(SP_PROT_TLS1_2_CLIENT) }) {
        // A fresh object for each attempt: after a refusal m_held is still false, so its
        // destructor frees nothing.
        auto credentials = std::make_unique<Credentials>();
        SCHANNEL_CRED settings {};
        settings.dwVersion = SCHANNEL_CRED_VERSION;
        settings.grbitEnabledProtocols = protocols;
        // The program checks the chain itself, against its own roots; Schannel must neither judge
        // it by the system's store nor offer a client certificate.
        settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        std::wstring package = UNISP_NAME_W;
        TimeStamp expiry;
        if (AcquireCredentialsHandleW(nullptr, package.data(), SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
                nullptr, &credentials->m_handle, &expiry)
            == SEC_E_OK) {
            credentials->m_held = true;
            return credentials;
        }
    }
    return std::unexpected(StreamBroken {});
}

Credentials::~Credentials()
{
    if (m_held)
        FreeCredentialsHandle(&m_handle);
}

// SchannelStream declares its context after its credentials, so the context is destroyed first,
// while the credentials it was made with still exist.
SecurityContext::~SecurityContext()
{
    if (m_held)
        DeleteSecurityContext(&m_handle);
}

SchannelStream::SchannelStream(std::unique_ptr<ByteStream> plain, std::unique_ptr<Credentials> credentials)
    : m_plain(std::move(plain))
    , m_credentials(std::move(credentials))
{
}

std::expected<std::unique_ptr<ByteStream>, StreamBroken> SchannelStream::secure(
    std::unique_ptr<ByteStream> plain, std::string_view host, const RootStore& roots)
{
    auto credentials = Credentials::acquire();
    if (!credentials)
        return std::unexpected(credentials.error());
    auto stream = std::make_unique<SchannelStream>(std::move(plain), std::move(*credentials));
    const auto name = wide_text(host);
    // The order matters: the certificate can be queried only once the handshake is done. A failure
    // of either destroys the stream and the connection it owns.
    if (!stream->handshake(name, Handshake::hello) || !stream->peer_is_trusted(name, roots))
        return std::unexpected(StreamBroken {});
    // The sizes depend on the negotiated cipher, so they are asked for after the handshake. With
    // cbMaximumMessage still 0, the loop in `write` would take no bytes and not advance.
    if (QueryContextAttributesW(stream->m_context.handle(), SECPKG_ATTR_STREAM_SIZES, &stream->m_sizes) != SEC_E_OK)
        return std::unexpected(StreamBroken {});
    return stream;
}

// Sends a handshake token and frees it, also when the write fails. No token counts as success,
// since a step may have nothing to say.
std::expected<void, StreamBroken> SchannelStream::send_token(SecBuffer& token)
{
    if (token.cbBuffer == 0 || !token.pvBuffer)
        return {};
    const auto sent
        = m_plain->write(std::as_bytes(std::span(static_cast<const char*>(token.pvBuffer), token.cbBuffer)));
    FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
    return sent;
}

// Appends one read to m_received. The end of the connection is a failure here, because the callers
// come only when a message is still unfinished.
std::expected<void, StreamBroken> SchannelStream::read_more()
{
    std::array<std::byte, read_step> buffer;
    const auto got = m_plain->read(buffer);
    if (!got || *got == 0)
        return std::unexpected(StreamBroken {});
    const auto* bytes = reinterpret_cast<const char*>(buffer.data());
    m_received.insert(m_received.end(), bytes, bytes + *got);
    return {};
}

// Feeds the server's bytes to Schannel and sends back its tokens until it reports SEC_E_OK. Bytes
// beyond the handshake stay in m_received for `read`.
std::expected<void, StreamBroken> SchannelStream::handshake(const std::wstring& host, Handshake start)
{
    std::wstring target = host; // the name sent with the hello (SNI)
    bool first = start == Handshake::hello;
    for (;;) {
        // Built anew each round, since m_received may have moved or changed its length.
        std::array<SecBuffer, 2> in_buffers {
            SecBuffer { static_cast<ULONG>(m_received.size()), SECBUFFER_TOKEN, m_received.data() },
            SecBuffer { 0, SECBUFFER_EMPTY, nullptr },
        };
        SecBufferDesc in { SECBUFFER_VERSION, static_cast<ULONG>(in_buffers.size()), in_buffers.data() };
        std::array<SecBuffer, 2> out_buffers {
            SecBuffer { 0, SECBUFFER_TOKEN, nullptr },
            SecBuffer { 0, SECBUFFER_ALERT, nullptr },
        };
        SecBufferDesc out { SECBUFFER_VERSION, static_cast<ULONG>(out_buffers.size()), out_buffers.data() };
        ULONG attributes = 0;
        // A hello passes neither context nor input, as handle() is null until mark_held. A start
        // from received records finds the context held and passes m_received at once.
        const SECURITY_STATUS status = InitializeSecurityContextW(m_credentials->handle(), m_context.handle(),
            target.empty() ? nullptr : target.data(), context_requirements, 0, 0, first ? nullptr : &in, 0,
            m_context.to_fill(), &out, &attributes, nullptr);
        // Marked only when the first call has made a context; otherwise the destructor would
        // delete a handle that was never filled.
        if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK))
            m_context.mark_held();
        first = false;
        if (out_buffers[1].pvBuffer)
            FreeContextBuffer(out_buffers[1].pvBuffer);
        // Schannel used nothing, so m_received stays whole and the same bytes are offered again
        // with more behind them.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (!read_more())
                return std::unexpected(StreamBroken {});
            continue;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            if (out_buffers[0].pvBuffer)
                FreeContextBuffer(out_buffers[0].pvBuffer);
            return std::unexpected(StreamBroken {});
        }
        if (!send_token(out_buffers[0]))
            return std::unexpected(StreamBroken {});
        // What Schannel did not use belongs to the next step, or, once done, to the first record.
        if (in_buffers[1].BufferType == SECBUFFER_EXTRA)
            m_received.erase(m_received.begin(), m_received.end() - in_buffers[1].cbBuffer);
        else
            m_received.clear();
        // Tested after the token is sent, because the last step can still produce one that the
        // server waits for.
        if (status == SEC_E_OK)
            return {};
        // Leftover bytes go first: of 300 received with 120 marked extra, the last 120 stay and
        // feed the next round. Reading regardless could wait on a server that has already sent
        // everything.
        if (m_received.empty() && !read_more())
            return std::unexpected(StreamBroken {});
    }
}

bool SchannelStream::peer_is_trusted(const std::wstring& host, const RootStore& roots)
{
    PCCERT_CONTEXT presented = nullptr;
    if (QueryContextAttributesW(m_context.handle(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented) != SEC_E_OK
        || !presented)
        return false;
    // The query hands over a reference that must be freed. The context's own store carries the
    // certificates the server sent, which the chain is built with.
    const CertificateHolder server(presented);
    return server_is_trusted(*server, roots, host);
}

std::expected<void, StreamBroken> SchannelStream::write(std::span<const std::byte> bytes)
{
    // One buffer serves each record in turn. Header, data and trailer lie side by side in it, so a
    // record goes out in a single write.
    std::vector<char> record(m_sizes.cbHeader + m_sizes.cbMaximumMessage + m_sizes.cbTrailer);
    while (!bytes.empty()) {
        // With a maximum of 16384, for example, 40000 bytes go out as records of 16384, 16384 and
        // 7232.
        const auto count = std::min<std::size_t>(bytes.size(), m_sizes.cbMaximumMessage);
        std::ranges::copy(bytes.first(count), reinterpret_cast<std::byte*>(record.data() + m_sizes.cbHeader));
        std::array<SecBuffer, 4> buffers {
            SecBuffer { m_sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data() },
            SecBuffer { static_cast<ULONG>(count), SECBUFFER_DATA, record.data() + m_sizes.cbHeader },
            SecBuffer { m_sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + m_sizes.cbHeader + count },
            SecBuffer { 0, SECBUFFER_EMPTY, nullptr },
        };
        SecBufferDesc message { SECBUFFER_VERSION, static_cast<ULONG>(buffers.size()), buffers.data() };
        if (EncryptMessage(m_context.handle(), 0, &message, 0) != SEC_E_OK)
            return std::unexpected(StreamBroken {});
        // Summed from the buffers after encryption, since the trailer used can be shorter than
        // cbTrailer.
        const auto size = std::size_t(buffers[0].cbBuffer) + buffers[1].cbBuffer + buffers[2].cbBuffer;
        if (auto sent = m_plain->write(std::as_bytes(std::span(record.data(), size))); !sent)
            return sent;
        bytes = bytes.subspan(count);
    }
    return {};
}

// Hands out decrypted text, decrypting a further record only when the last one is used up. It
// loops because a record can carry no text, and returning 0 for that would look like the end of
// the stream.
std::expected<std::size_t, StreamBroken> SchannelStream::read(std::span<std::byte> into)
{
    while (m_plain_read == m_plain_text.size()) {
        if (m_ended)
            return 0;
        m_plain_text.clear();
        m_plain_read = 0;
        if (m_received.empty()) {
            std::array<std::byte, read_step> buffer;
            const auto got = m_plain->read(buffer);
            if (!got)
                return std::unexpected(got.error());
            if (*got == 0) {
                // The connection closed without a close_notify: the end of the stream all the same;
                // an answer cut short shows as a body that is not whole.
                m_ended = true;
                return 0;
            }
            const auto* bytes = reinterpret_cast<const char*>(buffer.data());
            m_received.insert(m_received.end(), bytes, bytes + *got);
        }
        std::array<SecBuffer, 4> buffers {
            SecBuffer { static_cast<ULONG>(m_received.size()), SECBUFFER_DATA, m_received.data() },
            SecBuffer { 0, SECBUFFER_EMPTY, nullptr },
            SecBuffer { 0, SECBUFFER_EMPTY, nullptr },
            SecBuffer { 0, SECBUFFER_EMPTY, nullptr },
        };
        SecBufferDesc message { SECBUFFER_VERSION, static_cast<ULONG>(buffers.size()), buffers.data() };
        // Decrypts in place: the buffers are rewritten with new types and point into m_received.
        const SECURITY_STATUS status = DecryptMessage(m_context.handle(), &message, 0, nullptr);
        // The record is not whole yet. If the connection ends at this point the read fails, unlike
        // an end with nothing pending.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (!read_more())
                return std::unexpected(StreamBroken {});
            continue;
        }
        // The server's close_notify; m_ended makes later reads return 0 without touching the
        // connection.
        if (status == SEC_I_CONTEXT_EXPIRED) {
            m_ended = true;
            return 0;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE)
            return std::unexpected(StreamBroken {});
        // Collected apart because the extra bytes lie inside m_received itself, which is replaced
        // only after the loop has copied what it needs.
        std::vector<char> extra;
        for (const auto& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
                const auto* data = static_cast<const char*>(buffer.pvBuffer);
                m_plain_text.assign(data, data + buffer.cbBuffer);
            } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0) {
                const auto* data = static_cast<const char*>(buffer.pvBuffer);
                extra.assign(data, data + buffer.cbBuffer);
            }
        }
        m_received = std::move(extra);
        // TLS 1.3 sends tickets after the handshake; Schannel takes them as a renegotiation that the
        // client feeds back to it.
        if (status == SEC_I_RENEGOTIATE && !handshake(std::wstring(), Handshake::from_received))
            return std::unexpected(StreamBroken {});
    }
    // The rest waits for the next call: 1000 decrypted bytes read through a span of 400 come out
    // as 400, 400 and 200.
    const auto count = std::min(into.size(), m_plain_text.size() - m_plain_read);
    std::ranges::copy(std::span(m_plain_text).subspan(m_plain_read, count), reinterpret_cast<char*>(into.data()));
    m_plain_read += count;
    return count;
}

} // namespace mirvo
