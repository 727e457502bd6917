#include "support/test_tls.h"

#include <QSslConfiguration>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

template<typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char *what)
{
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Certificate newCertificate(const char *commonName, long serial, EVP_PKEY *key)
{
    Certificate cert(X509_new());
    check(cert != nullptr, "certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Pelno tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    return cert;
}

QByteArray pem(const std::function<int(BIO *)> &write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(write(bio.get()) == 1, "PEM encoding");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

TestAuthority makeAuthority()
{
    const Key caKey = newKey();
    const Certificate ca = newCertificate("Pelno Test Authority", 1, caKey.get());
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing the authority");

    const Key key = newKey();
    const Certificate cert = newCertificate("localhost", 2, key.get());
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    TestAuthority authority;
    authority.caPem = pem([&](BIO *bio) { return PEM_write_bio_X509(bio, ca.get()); });
    authority.certificatePem = pem([&](BIO *bio) { return PEM_write_bio_X509(bio, cert.get()); });
    authority.keyPem = pem([&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return authority;
}

Certificate readCertificate(const QByteArray &text)
{
    Bio bio(BIO_new_mem_buf(text.constData(), int(text.size())));
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Key readKey(const QByteArray &text)
{
    Bio bio(BIO_new_mem_buf(text.constData(), int(text.size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

const TestAuthority &TestAuthority::instance()
{
    static const TestAuthority authority = makeAuthority();
    return authority;
}

QSslCertificate TestAuthority::caCertificate() const
{
    return QSslCertificate(caPem, QSsl::Pem);
}

void trustTestAuthority()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(TestAuthority::instance().caCertificate());
        QSslConfiguration::setDefaultConfiguration(configuration);
    });
}

TestHttpsServer::TestHttpsServer(int workerThreads)
{
    const TestAuthority &authority = TestAuthority::instance();
    const Certificate cert = readCertificate(authority.certificatePem);
    const Key key = readKey(authority.keyPem);
    check(cert && key, "reading the server certificate");
    // SSLServer takes its own references to the certificate and the key.
    m_server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    check(m_server->is_valid(), "TLS context");
    m_server->new_task_queue = [workerThreads] { return new httplib::ThreadPool(size_t(workerThreads)); };
    // Idle keep-alive connections hold a worker; a short idle time keeps stop() quick.
    m_server->set_keep_alive_timeout(1);
    m_server->set_keep_alive_max_count(1000);
    m_server->set_pre_routing_handler([this](const httplib::Request &, httplib::Response &) {
        ++m_requests;
        waitBeforeAnswer();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    trustTestAuthority();
}

TestHttpsServer::~TestHttpsServer()
{
    stop();
}

httplib::SSLServer &TestHttpsServer::server()
{
    return *m_server;
}

void TestHttpsServer::get(const QString &pattern, Handler handler)
{
    m_server->Get(pattern.toStdString(), std::move(handler));
}

void TestHttpsServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    check(m_port > 0, "binding a loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Ready once the accept loop runs; a stop() before then is still safe.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestHttpsServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        ++m_generation;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

QUrl TestHttpsServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void TestHttpsServer::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_delay = delay;
}

void TestHttpsServer::setHanging(bool hanging)
{
    {
        std::lock_guard lock(m_mutex);
        m_hanging = hanging;
        if (!hanging) ++m_generation;
    }
    m_wake.notify_all();
}

void TestHttpsServer::release()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
    }
    m_wake.notify_all();
}

void TestHttpsServer::waitBeforeAnswer()
{
    std::unique_lock lock(m_mutex);
    const quint64 generation = m_generation;
    const auto woken = [&] { return m_stopping || m_generation != generation; };
    if (m_hanging) {
        m_wake.wait(lock, woken);
    } else if (m_delay.count() > 0) {
        m_wake.wait_for(lock, m_delay, woken);
    }
}
