#include "awg/awg_codec.h"
#include "awg/layer_settings.h"
#include "awg/privileges.h"
#include "awg/relay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sodium.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int badSetting = 2;
constexpr int systemFailure = 1;

int fail(int code, const std::string &setting, const std::string &problem)
{
    std::fprintf(stderr, "pelno-awg: %s: %s\n", setting.c_str(), problem.c_str());
    return code;
}

// Reads settings lines up to "end"; what follows stays in `rest` for the loop.
std::optional<std::vector<std::string>> settingsLines(std::string &rest)
{
    std::vector<std::string> lines;
    std::string buffer;
    char chunk[4096];
    for (;;) {
        size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "end") {
                rest = std::move(buffer);
                return lines;
            }
            lines.push_back(std::move(line));
        }
        // Settings are a few hundred bytes; more is not a service talking.
        if (buffer.size() > (1 << 20)) return std::nullopt;
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        buffer.append(chunk, size_t(got));
    }
}

std::string errorText()
{
    return std::strerror(errno);
}

int udpSocket(int family)
{
    return socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
}

SocketAddress anyAddress(int family, bool loopback)
{
    return *SocketAddress::parse(
        family == AF_INET6 ? (loopback ? "[::1]:0" : "[::]:0") : (loopback ? "127.0.0.1:0" : "0.0.0.0:0"));
}

std::optional<SocketAddress> boundAddress(int socket)
{
    SocketAddress address;
    address.length = sizeof address.storage;
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&address.storage), &address.length) != 0)
        return std::nullopt;
    return address;
}

// Room for bursts: the kernel holds datagrams while the loop is busy.
void enlargeBuffers(int socket)
{
    const int size = 4 << 20;
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (setsockopt(socket, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

const char usage[] = "usage: pelno-awg (settings on standard input; see src/awg/README.md)\n"
                     "The AmneziaWG layer in front of a WireGuard engine.\n";

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        const std::string argument = argv[1];
        if (argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("pelno-awg %s\n", PELNO_VERSION);
            return 0;
        }
        return fail(badSetting, "arguments", "none expected");
    }
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t parent = getppid();

    std::string rest;
    const auto lines = settingsLines(rest);
    if (!lines) return fail(badSetting, "end", "the settings did not end with a line \"end\"");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto &line : *lines) {
        if (line.empty()) continue;
        auto pair = settingLine(line);
        if (!pair) return fail(badSetting, "settings", "a line without \"=\"");
        pairs.push_back(std::move(*pair));
    }
    const auto settings = LayerSettings::read(pairs);
    if (!settings) return fail(badSetting, settings.error().setting, settings.error().problem);

    if (sodium_init() < 0) return fail(systemFailure, "libsodium", "does not start");
    const ReceiverKeys engineKeys = ReceiverKeys::of(settings->engineKey);
    const ReceiverKeys peerKeys = ReceiverKeys::of(settings->peerKey);

    const bool server = settings->role == LayerSettings::Role::server;
    const int networkSocket = udpSocket(settings->network.family());
    const int engineSocket = udpSocket(settings->engine.family());
    if (networkSocket < 0 || engineSocket < 0) return fail(systemFailure, "socket", errorText());
    if (settings->fwmark) {
        const int mark = int(*settings->fwmark);
        if (setsockopt(networkSocket, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0)
            return fail(systemFailure, "fwmark", errorText());
    }
    const SocketAddress networkBind
        = server ? settings->network : anyAddress(settings->network.family(), false);
    const SocketAddress engineBind = server ? anyAddress(settings->engine.family(), true) : settings->engine;
    if (bind(networkSocket, networkBind.raw(), networkBind.length) != 0)
        return fail(systemFailure, "network", errorText());
    if (bind(engineSocket, engineBind.raw(), engineBind.length) != 0)
        return fail(systemFailure, "engine", errorText());
    enlargeBuffers(networkSocket);
    enlargeBuffers(engineSocket);

    if (const auto dropped = dropPrivileges(settings->user); !dropped)
        return fail(
            dropped.error() == "no such account" ? badSetting : systemFailure, "user", dropped.error());
    if (!followParent(parent)) return 0;

    SystemRandom random;
    AwgCodec codec(settings->params, engineKeys, peerKeys, random);
    const auto engineBound = boundAddress(engineSocket);
    const auto networkBound = boundAddress(networkSocket);
    if (!engineBound || !networkBound) return fail(systemFailure, "socket", errorText());
    const std::string ready = "ready " + engineBound->text() + " " + networkBound->text() + "\n";
    if (write(STDOUT_FILENO, ready.data(), ready.size()) != ssize_t(ready.size())) return 0;

    Relay relay(*settings, codec, engineSocket, networkSocket, STDIN_FILENO, std::move(rest));
    return relay.run();
}
