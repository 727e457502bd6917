#include "awg/handshake_crypto.h"
#include "codec_fixture.h"
#include "golden_packets.h"
#include "layer_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <pwd.h>
#include <sodium.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Two real pelno-awg processes back to back on 127.0.0.1, a client's layer
// and a server's, with UDP sockets of the test as their engines: what one
// engine sends, the other receives byte for byte, and the counters say what
// went over the "network" between them.
namespace {

struct Udp {
    int fd = -1;
    uint16_t port = 0;
    Udp()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Udp() { close(fd); }
    void send(uint16_t to, const std::vector<uint8_t> &bytes) const
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(to);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    // The next datagram within `ms` and the port it came from.
    std::optional<std::pair<std::vector<uint8_t>, uint16_t>> receive(int ms = 3000) const
    {
        pollfd wait { fd, POLLIN, 0 };
        if (poll(&wait, 1, ms) <= 0) return std::nullopt;
        std::vector<uint8_t> bytes(65536);
        sockaddr_in from {};
        socklen_t length = sizeof from;
        const ssize_t got
            = recvfrom(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (got < 0) return std::nullopt;
        bytes.resize(size_t(got));
        return std::pair { bytes, ntohs(from.sin_port) };
    }
};

std::string base64(const char *hex)
{
    const auto bytes = fromHex(hex);
    char text[64];
    sodium_bin2base64(text, sizeof text, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    return text;
}

wire::Key keyOf(const char *hex)
{
    wire::Key key {};
    const auto bytes = fromHex(hex);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// WireGuard messages as an engine sends them, mac1 for `receiver`.
std::vector<uint8_t> handshake(wire::Type type, uint32_t sender, uint32_t receiverIndex, const char *receiver)
{
    std::vector<uint8_t> message(type == wire::Type::initiation ? 148 : 92);
    for (size_t k = 0; k < message.size(); ++k)
        message[k] = uint8_t(k * 7 + 3);
    wire::store32(message.data(), uint32_t(type));
    wire::store32(message.data() + 4, sender);
    if (type == wire::Type::response) wire::store32(message.data() + 8, receiverIndex);
    const size_t mac1At = wire::mac1Offset(type);
    const auto keys = ReceiverKeys::of(keyOf(receiver));
    const auto mac1 = blake2sMac(keys.mac1, std::span(message).first(mac1At));
    std::copy(mac1.begin(), mac1.end(), message.begin() + long(mac1At));
    std::fill(message.begin() + long(mac1At + 16), message.end(), 0);
    return message;
}

std::vector<uint8_t> transport(uint32_t receiver, size_t payload)
{
    std::vector<uint8_t> message(16 + payload, 0x42);
    wire::store32(message.data(), 4);
    wire::store32(message.data() + 4, receiver);
    return message;
}

// A 2.0 configuration with a signature packet: every kind of rewrite.
const char obfuscation[] = "Jc = 2\nJmin = 40\nJmax = 50\nS1 = 15\nS2 = 20\nS3 = 7\nS4 = 9\n"
                           "H1 = 100000-100999\nH2 = 200000-200999\nH3 = 300000-300999\nH4 = 400000-400999\n"
                           "I1 = <b 0xaabb><t>\n";

std::string account()
{
    if (geteuid() == 0) return "nobody";
    return getpwuid(geteuid())->pw_name;
}

uint16_t portOf(const std::string &address)
{
    return uint16_t(std::stoi(address.substr(address.rfind(':') + 1)));
}

struct Ready {
    uint16_t engine = 0;
    uint16_t network = 0;
};

std::optional<Ready> readyOf(LayerProcess &layer)
{
    const auto line = layer.line();
    if (!line || !line->starts_with("ready ")) return std::nullopt;
    std::istringstream words(line->substr(6));
    std::string engine, network;
    words >> engine >> network;
    return Ready { portOf(engine), portOf(network) };
}

// The stats line once `done` holds for it, or the last one after two seconds.
std::string statsWhen(LayerProcess &layer, const std::string &expected)
{
    std::string last;
    for (int k = 0; k < 200; ++k) {
        last = layer.stats().value_or("");
        if (last == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return last;
}

std::string statusField(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) {
            line.erase(0, field.size() + 1);
            line.erase(0, line.find_first_not_of(" \t"));
            return line;
        }
    return {};
}

long switches(pid_t pid)
{
    return std::stol(statusField(pid, "voluntary_ctxt_switches"))
        + std::stol(statusField(pid, "nonvoluntary_ctxt_switches"));
}

// A layer on the server's side in front of `serverEngine`, and one on the
// client's side towards it, over `loopback` ("127.0.0.1" or "[::1]").
class AwgLoopback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }

    void startPair(const std::string &both = {}, const std::string &loopback = "127.0.0.1",
        const std::string &clientOnly = {})
    {
        const std::string clientKey = base64(goldenEngineKey);
        const std::string serverKey = base64(goldenPeerKey);
        ASSERT_TRUE(server.start("role = server\nengine = 127.0.0.1:" + std::to_string(serverEngine.port)
            + "\nnetwork = " + loopback + ":0\nengine-key = " + serverKey + "\npeer-key = " + clientKey
            + "\nuser = " + account() + "\n" + both + obfuscation));
        const auto serverSide = readyOf(server);
        ASSERT_TRUE(serverSide) << server.errorOutput();
        serverReady = *serverSide;
        ASSERT_TRUE(client.start("role = client\nengine = 127.0.0.1:0\nnetwork = " + loopback + ":"
            + std::to_string(serverReady.network) + "\nengine-key = " + clientKey + "\npeer-key = "
            + serverKey + "\nuser = " + account() + "\n" + clientOnly + both + obfuscation));
        const auto clientSide = readyOf(client);
        ASSERT_TRUE(clientSide) << client.errorOutput();
        clientReady = *clientSide;
    }

    // A transport message of `up` bytes from the client's engine and one of
    // `down` bytes back each reach the other engine as they were sent.
    void expectCarried(size_t up, size_t down)
    {
        const auto sent = transport(0x0a0b0c0d, up);
        clientEngine.send(clientReady.engine, sent);
        const auto atServer = serverEngine.receive();
        ASSERT_TRUE(atServer);
        EXPECT_EQ(toHex(atServer->first), toHex(sent));
        const auto back = transport(0x01020304, down);
        serverEngine.send(serverReady.engine, back);
        const auto atClient = clientEngine.receive();
        ASSERT_TRUE(atClient);
        EXPECT_EQ(toHex(atClient->first), toHex(back));
    }

    Udp serverEngine, clientEngine, stranger;
    LayerProcess server, client;
    Ready serverReady, clientReady;
};

} // namespace

TEST_F(AwgLoopback, TwoLayersCarryAHandshakeAndTransportBetweenTheirEngines)
{
    ASSERT_NO_FATAL_FAILURE(startPair({}, "127.0.0.1", "fwmark = 0x51820\n"));

    // The client's engine begins; the server's engine gets its very bytes.
    const auto initiation = handshake(wire::Type::initiation, 0x01020304, 0, goldenPeerKey);
    clientEngine.send(clientReady.engine, initiation);
    const auto atServer = serverEngine.receive();
    ASSERT_TRUE(atServer);
    EXPECT_EQ(toHex(atServer->first), toHex(initiation));
    EXPECT_EQ(atServer->second, serverReady.engine);

    const auto response = handshake(wire::Type::response, 0x0a0b0c0d, 0x01020304, goldenEngineKey);
    serverEngine.send(serverReady.engine, response);
    const auto atClient = clientEngine.receive();
    ASSERT_TRUE(atClient);
    EXPECT_EQ(toHex(atClient->first), toHex(response));
    EXPECT_EQ(atClient->second, clientReady.engine);

    ASSERT_NO_FATAL_FAILURE(expectCarried(1200, 64));

    // A stranger writes to the client's network port, and sends the server a
    // transport message for a session nobody began.
    stranger.send(clientReady.network, std::vector<uint8_t>(100, 1));
    auto forged = transport(0x55555555, 32);
    std::vector<uint8_t> padded(9, 0);
    wire::store32(forged.data(), 400500);
    padded.insert(padded.end(), forged.begin(), forged.end());
    stranger.send(serverReady.network, padded);

    // The client sent one signature packet and two junk packets before the
    // initiation; the server dropped those three and the forged message.
    EXPECT_EQ(statsWhen(client, "stats in=2 out=5 dropped=1 oversized=0"),
        "stats in=2 out=5 dropped=1 oversized=0");
    EXPECT_EQ(statsWhen(server, "stats in=2 out=2 dropped=4 oversized=0"),
        "stats in=2 out=2 dropped=4 oversized=0");
    EXPECT_FALSE(serverEngine.receive(100)) << "the forged message reached the engine";
    EXPECT_FALSE(clientEngine.receive(100));

    // Idle, the layers sleep: no wake-up in a second.
    const long before = switches(client.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(switches(client.pid()), before);

    if (geteuid() == 0) {
        const std::string nobody = std::to_string(getpwnam("nobody")->pw_uid);
        EXPECT_TRUE(statusField(client.pid(), "Uid").starts_with(nobody + "\t"))
            << statusField(client.pid(), "Uid");
        EXPECT_EQ(statusField(client.pid(), "CapEff"), "0000000000000000");
        EXPECT_EQ(statusField(client.pid(), "CapPrm"), "0000000000000000");
        EXPECT_EQ(statusField(client.pid(), "CapBnd"), "0000000000000000");
        EXPECT_EQ(statusField(client.pid(), "NoNewPrivs"), "1");
    } else {
        GTEST_LOG_(INFO) << "not root: the account switch is not checked";
    }

    // The service going away ends both.
    EXPECT_EQ(client.finish(), 0);
    EXPECT_EQ(server.finish(), 0);
}

TEST_F(AwgLoopback, TheLargestMessageAtTheTunnelsMtuPassesWholeAndALargerOneIsDroppedAndCounted)
{
    ASSERT_NO_FATAL_FAILURE(startPair("mtu = 2000\n"));
    clientEngine.send(clientReady.engine, handshake(wire::Type::initiation, 0x01020304, 0, goldenPeerKey));
    ASSERT_TRUE(serverEngine.receive());
    serverEngine.send(
        serverReady.engine, handshake(wire::Type::response, 0x0a0b0c0d, 0x01020304, goldenEngineKey));
    ASSERT_TRUE(clientEngine.receive());

    // A 2000-byte tunnel packet makes a 2032-byte message, 2041 bytes with its padding on the wire.
    ASSERT_NO_FATAL_FAILURE(expectCarried(2016, 2016));

    // An engine that hands over segmented batches (UDP GSO): each message arrives whole.
    const auto up = transport(0x0a0b0c0d, 2016);
    std::vector<uint8_t> batch;
    for (uint8_t k = 0; k < 3; ++k) {
        auto message = transport(0x0a0b0c0d, 2016);
        message[20] = k;
        batch.insert(batch.end(), message.begin(), message.end());
    }
    const int segment = int(up.size());
    ASSERT_EQ(setsockopt(clientEngine.fd, SOL_UDP, UDP_SEGMENT, &segment, sizeof segment), 0);
    clientEngine.send(clientReady.engine, batch);
    const int whole = 0;
    setsockopt(clientEngine.fd, SOL_UDP, UDP_SEGMENT, &whole, sizeof whole);
    for (uint8_t k = 0; k < 3; ++k) {
        const auto atServer = serverEngine.receive();
        ASSERT_TRUE(atServer) << int(k);
        EXPECT_EQ(toHex(atServer->first), toHex(std::span(batch).subspan(k * up.size(), up.size())));
    }

    // One byte more from the engine, and from the network a datagram longer
    // than any message: neither goes on cut short; both are counted.
    clientEngine.send(clientReady.engine, transport(0x0a0b0c0d, 2017));
    stranger.send(serverReady.network, std::vector<uint8_t>(4000, 1));
    EXPECT_FALSE(serverEngine.receive(200));
    EXPECT_EQ(statsWhen(client, "stats in=2 out=8 dropped=0 oversized=1"),
        "stats in=2 out=8 dropped=0 oversized=1");
    // The server dropped the signature and junk packets and the long datagram.
    EXPECT_EQ(statsWhen(server, "stats in=5 out=2 dropped=4 oversized=1"),
        "stats in=5 out=2 dropped=4 oversized=1");
}

TEST_F(AwgLoopback, ABadSettingEndsItWithCode2NamingTheSetting)
{
    const std::string base = "engine = 127.0.0.1:0\nnetwork = 127.0.0.1:9\nengine-key = "
        + base64(goldenEngineKey) + "\npeer-key = " + base64(goldenPeerKey) + "\nuser = " + account() + "\n";
    const std::string secretLooking = "c2VjcmV0LWtleS1sb29rcy1saWtlLXRoaXM=";
    struct Case {
        std::string settings;
        const char *setting;
    };
    const Case cases[] = {
        { base, "role" },
        { "role = middle\n" + base, "role" },
        { "role = client\n" + base + "peer-key = " + secretLooking + "\n", "peer-key" },
        { "role = client\nengine = 192.0.2.1:5\n" + base.substr(base.find('\n') + 1), "engine" },
        { "role = client\n" + base + "fwmark = mark\n", "fwmark" },
        { "role = client\n" + base + "colour = blue\n", "colour" },
        { "role = client\n" + base + "mtu = 575\n", "mtu" },
        { "role = client\n" + base + "mtu = 65536\n", "mtu" },
        { "role = client\n" + base + "Jc = 3\nJmin = 60\nJmax = 50\n", "jm" },
        { "role = client\n" + base + "I1 = <b 0xzz>\n", "i1" },
    };
    for (const auto &c : cases) {
        LayerProcess layer;
        ASSERT_TRUE(layer.start(c.settings));
        EXPECT_EQ(layer.finish(), 2) << c.setting;
        const std::string error = layer.errorOutput();
        EXPECT_NE(error.find(std::string(": ") + c.setting), std::string::npos) << error;
        EXPECT_EQ(error.find(secretLooking), std::string::npos) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    }
}

TEST_F(AwgLoopback, TheLayerEndsWhenItsParentDies)
{
    // Its standard input stays open here: only the parent's death can end it.
    LayerProcess layer;
    ASSERT_TRUE(layer.start(
        "role = client\nengine = 127.0.0.1:0\nnetwork = 127.0.0.1:9\nengine-key = " + base64(goldenEngineKey)
            + "\npeer-key = " + base64(goldenPeerKey) + "\nuser = " + account() + "\n",
        true));
    const auto ready = layer.line();
    ASSERT_TRUE(ready && ready->starts_with("ready ")) << layer.errorOutput();
    EXPECT_TRUE(layer.outputEnds(5000));
}

TEST_F(AwgLoopback, IPv6EndpointsCarryTheHandshake)
{
    ASSERT_NO_FATAL_FAILURE(startPair({}, "[::1]"));

    const auto initiation = handshake(wire::Type::initiation, 0x01020304, 0, goldenPeerKey);
    clientEngine.send(clientReady.engine, initiation);
    const auto atServer = serverEngine.receive();
    ASSERT_TRUE(atServer);
    EXPECT_EQ(toHex(atServer->first), toHex(initiation));
    const auto response = handshake(wire::Type::response, 0x0a0b0c0d, 0x01020304, goldenEngineKey);
    serverEngine.send(serverReady.engine, response);
    const auto atClient = clientEngine.receive();
    ASSERT_TRUE(atClient);
    EXPECT_EQ(toHex(atClient->first), toHex(response));
}
