#pragma once

#include <QByteArray>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// An HTTPS server on loopback that speaks HTTP/2 only, as the public
// DNS-over-HTTPS services do, so many requests share one connection at
// once. Trusted through the same test authority as TestHttpsServer.
// Every request is answered by the handler after the set delay; requests
// wait on timers, not on threads, so thousands can be pending.
class TestHttp2Server {
public:
    struct Answer {
        int status = 200;
        std::string contentType = "application/dns-json";
        std::string body;
    };
    // Called on the connection's thread with the request's ":path" (query included).
    using Handler = std::function<Answer(const std::string &path)>;

    TestHttp2Server(Handler handler, std::chrono::milliseconds delay = {});
    ~TestHttp2Server();
    TestHttp2Server(const TestHttp2Server &) = delete;
    TestHttp2Server &operator=(const TestHttp2Server &) = delete;

    QUrl url(const QString &path) const;
    int requestCount() const { return m_requests.load(); }
    int connectionCount() const { return m_connections.load(); }

private:
    void acceptLoop();
    void serve(int socket);

    struct Context;
    std::unique_ptr<Context> m_context;
    Handler m_handler;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_requests = 0;
    std::atomic<int> m_connections = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers; // touched by the acceptor only until it is joined
};
