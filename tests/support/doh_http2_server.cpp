#include "support/doh_http2_server.h"

#include "support/test_tls.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void check(bool ok, const char *what)
{
    if (!ok) throw std::runtime_error(std::string("HTTP/2 test server: ") + what);
}

int selectH2(SSL *, const unsigned char **out, unsigned char *outLength, const unsigned char *in,
    unsigned int inLength, void *)
{
    static const unsigned char h2[] = { 2, 'h', '2' };
    unsigned char *selected = nullptr;
    if (SSL_select_next_proto(&selected, outLength, h2, sizeof h2, in, inLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

struct Stream {
    std::string path;
    std::string body;
    size_t sent = 0;
};

// One TLS connection driven by nghttp2 from a single thread.
struct Connection {
    SSL *ssl = nullptr;
    int socket = -1;
    nghttp2_session *session = nullptr;
    std::map<int32_t, Stream> streams;
    std::multimap<Clock::time_point, int32_t> due;
    std::chrono::milliseconds delay {};
    std::atomic<int> *requests = nullptr;
    bool broken = false;

    // Writes everything, waiting for the socket when it is full.
    bool writeAll(const uint8_t *data, size_t length)
    {
        while (length > 0) {
            const int written = SSL_write(ssl, data, int(length));
            if (written > 0) {
                data += written;
                length -= size_t(written);
                continue;
            }
            const int error = SSL_get_error(ssl, written);
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) return false;
            pollfd fd { socket, short(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0 };
            poll(&fd, 1, 100);
        }
        return true;
    }
};

ssize_t sendCallback(nghttp2_session *, const uint8_t *data, size_t length, int, void *user)
{
    auto *connection = static_cast<Connection *>(user);
    if (!connection->writeAll(data, length)) {
        connection->broken = true;
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return ssize_t(length);
}

int beginHeaders(nghttp2_session *, const nghttp2_frame *frame, void *user)
{
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
        static_cast<Connection *>(user)->streams[frame->hd.stream_id];
    return 0;
}

int onHeader(nghttp2_session *, const nghttp2_frame *frame, const uint8_t *name, size_t nameLength,
    const uint8_t *value, size_t valueLength, uint8_t, void *user)
{
    auto *connection = static_cast<Connection *>(user);
    const auto stream = connection->streams.find(frame->hd.stream_id);
    if (stream != connection->streams.end()
        && std::string_view(reinterpret_cast<const char *>(name), nameLength) == ":path")
        stream->second.path.assign(reinterpret_cast<const char *>(value), valueLength);
    return 0;
}

int onFrame(nghttp2_session *, const nghttp2_frame *frame, void *user)
{
    auto *connection = static_cast<Connection *>(user);
    const bool requestEnds = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA)
        && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
    if (requestEnds && connection->streams.contains(frame->hd.stream_id)) {
        ++*connection->requests;
        connection->due.emplace(Clock::now() + connection->delay, frame->hd.stream_id);
    }
    return 0;
}

int onStreamClose(nghttp2_session *, int32_t streamId, uint32_t, void *user)
{
    static_cast<Connection *>(user)->streams.erase(streamId);
    return 0;
}

ssize_t readBody(nghttp2_session *, int32_t, uint8_t *buffer, size_t length, uint32_t *flags,
    nghttp2_data_source *source, void *)
{
    auto *stream = static_cast<Stream *>(source->ptr);
    const size_t count = std::min(length, stream->body.size() - stream->sent);
    std::memcpy(buffer, stream->body.data() + stream->sent, count);
    stream->sent += count;
    if (stream->sent == stream->body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return ssize_t(count);
}

// The name is a literal; the value must outlive the submission.
nghttp2_nv header(std::string_view name, const std::string &value)
{
    return { reinterpret_cast<uint8_t *>(const_cast<char *>(name.data())),
        reinterpret_cast<uint8_t *>(const_cast<char *>(value.data())), name.size(), value.size(),
        NGHTTP2_NV_FLAG_NONE };
}

} // namespace

struct TestHttp2Server::Context {
    SSL_CTX *ssl = nullptr;
    ~Context() { SSL_CTX_free(ssl); }
};

TestHttp2Server::TestHttp2Server(Handler handler, std::chrono::milliseconds delay)
    : m_context(std::make_unique<Context>())
    , m_handler(std::move(handler))
    , m_delay(delay)
{
    const TestAuthority &authority = TestAuthority::instance();
    m_context->ssl = SSL_CTX_new(TLS_server_method());
    check(m_context->ssl, "TLS context");
    SSL_CTX_set_min_proto_version(m_context->ssl, TLS1_2_VERSION);
    BIO *certificate
        = BIO_new_mem_buf(authority.certificatePem.constData(), int(authority.certificatePem.size()));
    X509 *x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
    BIO_free(certificate);
    BIO *keyText = BIO_new_mem_buf(authority.keyPem.constData(), int(authority.keyPem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyText, nullptr, nullptr, nullptr);
    BIO_free(keyText);
    check(x509 && key, "reading the server certificate");
    check(SSL_CTX_use_certificate(m_context->ssl, x509) == 1
            && SSL_CTX_use_PrivateKey(m_context->ssl, key) == 1,
        "using the server certificate");
    X509_free(x509);
    EVP_PKEY_free(key);
    SSL_CTX_set_alpn_select_cb(m_context->ssl, selectH2, nullptr);
    trustTestAuthority();

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(m_listener >= 0, "socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0, "bind");
    check(::listen(m_listener, 128) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

TestHttp2Server::~TestHttp2Server()
{
    m_stopping = true;
    m_acceptor.join();
    for (std::thread &worker : m_workers)
        worker.join();
    ::close(m_listener);
}

QUrl TestHttp2Server::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void TestHttp2Server::acceptLoop()
{
    while (!m_stopping) {
        pollfd fd { m_listener, POLLIN, 0 };
        if (poll(&fd, 1, 50) <= 0) continue;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        ++m_connections;
        m_workers.emplace_back([this, socket] { serve(socket); });
    }
}

void TestHttp2Server::serve(int socket)
{
    Connection connection;
    connection.socket = socket;
    connection.delay = m_delay;
    connection.requests = &m_requests;
    connection.ssl = SSL_new(m_context->ssl);
    SSL_set_fd(connection.ssl, socket);
    const auto finish = [&] {
        if (connection.session) nghttp2_session_del(connection.session);
        SSL_free(connection.ssl);
        ::close(socket);
    };
    if (SSL_accept(connection.ssl) != 1) return finish();
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);

    nghttp2_session_callbacks *callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_send_callback(callbacks, sendCallback);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, beginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, onHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onStreamClose);
    nghttp2_session_server_new(&connection.session, callbacks, &connection);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = { { NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 1000 } };
    nghttp2_submit_settings(connection.session, NGHTTP2_FLAG_NONE, settings, 1);
    nghttp2_session_send(connection.session);

    uint8_t buffer[16384];
    while (!m_stopping && !connection.broken) {
        // Answer what is due, then wait for input until the next answer is.
        const auto now = Clock::now();
        while (!connection.due.empty() && connection.due.begin()->first <= now) {
            const int32_t id = connection.due.begin()->second;
            connection.due.erase(connection.due.begin());
            const auto found = connection.streams.find(id);
            if (found == connection.streams.end()) continue;
            Stream &stream = found->second;
            const Answer answer = m_handler(stream.path);
            stream.body = answer.body;
            const std::string status = std::to_string(answer.status);
            const std::string length = std::to_string(answer.body.size());
            const nghttp2_nv headers[] = { header(":status", status),
                header("content-type", answer.contentType), header("content-length", length) };
            nghttp2_data_provider provider {};
            provider.source.ptr = &stream;
            provider.read_callback = readBody;
            nghttp2_submit_response(connection.session, id, headers, 3, &provider);
        }
        if (nghttp2_session_send(connection.session) != 0) break;

        int wait = 50;
        if (!connection.due.empty()) {
            const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(
                connection.due.begin()->first - Clock::now());
            wait = int(std::clamp<long long>(until.count(), 0, 50));
        }
        if (SSL_pending(connection.ssl) == 0) {
            pollfd fd { socket, POLLIN, 0 };
            if (poll(&fd, 1, wait) <= 0) continue;
        }
        const int received = SSL_read(connection.ssl, buffer, sizeof buffer);
        if (received <= 0) {
            const int error = SSL_get_error(connection.ssl, received);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
            break;
        }
        if (nghttp2_session_mem_recv(connection.session, buffer, size_t(received)) < 0) break;
        if (!nghttp2_session_want_read(connection.session) && !nghttp2_session_want_write(connection.session))
            break;
    }
    finish();
}
