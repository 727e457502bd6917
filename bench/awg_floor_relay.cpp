// The floor of awg_tunnel_bench: what any user-space hop costs on this
// machine. It stands where the tunnel service starts pelno-awg (client role,
// IPv4), takes the same settings on standard input and answers the same
// "ready" line, then relays the same bytes, no rewrite: one thread per
// direction, each a blocking recv and a send. End of standard input ends it.
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

sockaddr_in parse(const std::string &text)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos
        || inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "bad address\n");
        std::exit(2);
    }
    address.sin_port = htons(uint16_t(std::stoi(text.substr(colon + 1))));
    return address;
}

std::string text(const sockaddr_in &address)
{
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

std::string value(const std::string &line)
{
    const size_t equals = line.find('=');
    const size_t start = line.find_first_not_of(' ', equals + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
}

} // namespace

int main()
{
    std::string line, engine = "127.0.0.1:0", network;
    int mark = 0;
    while (std::getline(std::cin, line) && line != "end") {
        if (line.starts_with("engine ")) engine = value(line);
        if (line.starts_with("network ")) network = value(line);
        if (line.starts_with("fwmark ")) mark = std::stoi(value(line));
    }
    const int engineSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int networkSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in engineBound = parse(engine), server = parse(network), networkBound {};
    if (mark != 0) setsockopt(networkSocket, SOL_SOCKET, SO_MARK, &mark, sizeof mark);
    socklen_t length = sizeof engineBound;
    if (bind(engineSocket, reinterpret_cast<sockaddr *>(&engineBound), sizeof engineBound) != 0
        || getsockname(engineSocket, reinterpret_cast<sockaddr *>(&engineBound), &length) != 0
        || connect(networkSocket, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        std::perror("floor relay");
        return 1;
    }
    length = sizeof networkBound;
    getsockname(networkSocket, reinterpret_cast<sockaddr *>(&networkBound), &length);
    std::printf("ready %s %s\n", text(engineBound).c_str(), text(networkBound).c_str());
    std::fflush(stdout);

    // The engine's address and port, known once it has sent; a reply before
    // the first request has nowhere to go.
    static std::atomic<uint64_t> engineAddress { 0 };
    std::thread([&] {
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t got = recv(networkSocket, buffer, sizeof buffer, 0);
            const uint64_t known = engineAddress.load(std::memory_order_relaxed);
            if (got < 0 || known == 0) continue;
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = uint32_t(known >> 16);
            to.sin_port = uint16_t(known);
            sendto(engineSocket, buffer, size_t(got), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        }
    }).detach();
    std::thread([&] {
        uint8_t buffer[65536];
        for (;;) {
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            const ssize_t got = recvfrom(
                engineSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (got < 0) continue;
            engineAddress.store(
                uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port, std::memory_order_relaxed);
            send(networkSocket, buffer, size_t(got), 0);
        }
    }).detach();
    while (std::getline(std::cin, line))
        if (line == "stats") {
            std::printf("stats in=0 out=0 dropped=0 oversized=0\n");
            std::fflush(stdout);
        }
    _exit(0);
}
