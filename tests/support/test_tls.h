#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

// A throw-away certificate authority made once per test process, with a
// server certificate for 127.0.0.1, ::1 and localhost. Only this process
// trusts it: trustTestAuthority() adds it to Qt's default TLS configuration.
struct TestAuthority {
    QByteArray caPem; // the authority's certificate
    QByteArray certificatePem; // the server certificate, issued by the authority
    QByteArray keyPem; // the server certificate's private key

    static const TestAuthority &instance();
    QSslCertificate caCertificate() const;
};
void trustTestAuthority();

// An HTTPS server on a free loopback port, served from a background thread.
// Register routes through server() before start(); handlers run on the
// server's worker threads. Delay and hang apply to every request that
// arrives after they are set, and a hanging request is let go by release()
// or stop(), which also closes the server and joins its threads.
class TestHttpsServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    explicit TestHttpsServer(int workerThreads = 32);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer &) = delete;
    TestHttpsServer &operator=(const TestHttpsServer &) = delete;

    httplib::SSLServer &server();
    void get(const QString &pattern, Handler handler);

    // Binds 127.0.0.1 on a free port and returns once the server accepts.
    void start();
    void stop();

    int port() const { return m_port; }
    // https://127.0.0.1:<port><path>; the path may carry a query.
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void setDelay(std::chrono::milliseconds delay);
    void setHanging(bool hanging);
    void release(); // lets every waiting request go on at once
    int requestCount() const { return m_requests.load(); }

private:
    void waitBeforeAnswer();

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::milliseconds m_delay { 0 };
    bool m_hanging = false;
    bool m_stopping = false;
    quint64 m_generation = 0; // bumped by release() and stop()
};
