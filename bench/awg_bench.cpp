#include "awg/awg_codec.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The AmneziaWG layer's work per packet: a transport message each way (the
// path every byte of a tunnel takes), beside a plain WireGuard configuration
// whose only change is none; and a handshake initiation with its 128 junk
// packets, written and sent to a loopback socket with sendmmsg as the layer
// sends them, beside one without junk.
namespace {

ReceiverKeys keys(uint8_t seed)
{
    wire::Key key;
    for (size_t k = 0; k < key.size(); ++k)
        key[k] = uint8_t(seed + k);
    return ReceiverKeys::of(key);
}

AmneziaParams version2()
{
    AmneziaParams params;
    params.version = AmneziaParams::Version::v2_0;
    params.jc = 4, params.jmin = 40, params.jmax = 70;
    params.s1 = 15, params.s2 = 20, params.s3 = 7, params.s4 = 9;
    params.h = { { { 100000, 100999 }, { 200000, 200999 }, { 300000, 300999 }, { 400000, 400999 } } };
    return params;
}

constexpr size_t transportSize = 1420 + 32;
constexpr uint32_t engineIndex = 0x01020304;

// Registers the engine's session index the way its initiation does.
void beginSession(AwgCodec &codec)
{
    std::vector<uint8_t> buffer(codec.headroom() + wire::initiationSize, 0);
    wire::store32(buffer.data() + codec.headroom(), 1);
    wire::store32(buffer.data() + codec.headroom() + 4, engineIndex);
    (void)codec.toNetwork(buffer, codec.headroom(), wire::initiationSize);
}

void transportToNetwork(benchmark::State &state, const AmneziaParams &params)
{
    SystemRandom random;
    AwgCodec codec(params, keys(1), keys(100), random);
    std::vector<uint8_t> buffer(codec.headroom() + transportSize, 0x5a);
    uint8_t *message = buffer.data() + codec.headroom();
    for (auto _ : state) {
        wire::store32(message, 4);
        auto result = codec.toNetwork(buffer, codec.headroom(), transportSize);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * transportSize));
}

void transportToEngine(benchmark::State &state, const AmneziaParams &params)
{
    SystemRandom random;
    AwgCodec codec(params, keys(1), keys(100), random);
    beginSession(codec);
    std::vector<uint8_t> datagram(params.s4 + transportSize, 0x5a);
    wire::store32(datagram.data() + params.s4 + 4, engineIndex);
    for (auto _ : state) {
        wire::store32(
            datagram.data() + params.s4, params.h[3].low + (params.h[3].high - params.h[3].low) / 2);
        auto result = codec.toEngine(datagram);
        if (!result) state.SkipWithError("dropped");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * transportSize));
}

void BM_TransportToNetwork_WireGuard(benchmark::State &state)
{
    transportToNetwork(state, AmneziaParams {});
}
void BM_TransportToNetwork_AmneziaWG2(benchmark::State &state)
{
    transportToNetwork(state, version2());
}
void BM_TransportToEngine_WireGuard(benchmark::State &state)
{
    transportToEngine(state, AmneziaParams {});
}
void BM_TransportToEngine_AmneziaWG2(benchmark::State &state)
{
    transportToEngine(state, version2());
}

// One initiation as the layer sends it: rewritten, MACs redone, the preamble
// written, and everything handed to the kernel in one sendmmsg.
void BM_Handshake(benchmark::State &state)
{
    auto params = version2();
    params.jc = uint32_t(state.range(0));
    params.jmin = 40, params.jmax = 1280;
    SystemRandom random;
    AwgCodec codec(params, keys(1), keys(100), random);

    const int sink = socket(AF_INET, SOCK_DGRAM, 0);
    const int source = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sink, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(sink, reinterpret_cast<sockaddr *>(&address), &length);

    std::vector<uint8_t> buffer(codec.headroom() + wire::initiationSize, 0x33);
    std::vector<uint8_t> scratch(codec.preambleBytes());
    std::vector<std::span<const uint8_t>> packets(codec.preambleCount());
    std::vector<mmsghdr> headers(codec.preambleCount() + 1);
    std::vector<iovec> vectors(headers.size());
    char drain[2048];
    for (auto _ : state) {
        wire::store32(buffer.data() + codec.headroom(), 1);
        const auto message = codec.toNetwork(buffer, codec.headroom(), wire::initiationSize);
        const size_t count = codec.preamble(scratch, packets, 1766300000);
        for (size_t k = 0; k <= count; ++k) {
            const auto bytes = k < count ? packets[k] : std::span<const uint8_t>(message->bytes);
            vectors[k] = { const_cast<uint8_t *>(bytes.data()), bytes.size() };
            headers[k].msg_hdr = {};
            headers[k].msg_hdr.msg_name = &address;
            headers[k].msg_hdr.msg_namelen = sizeof address;
            headers[k].msg_hdr.msg_iov = &vectors[k];
            headers[k].msg_hdr.msg_iovlen = 1;
        }
        benchmark::DoNotOptimize(sendmmsg(source, headers.data(), unsigned(count + 1), 0));
        state.PauseTiming();
        while (recv(sink, drain, sizeof drain, MSG_DONTWAIT) > 0) { }
        state.ResumeTiming();
    }
    close(sink);
    close(source);
}

} // namespace

BENCHMARK(BM_TransportToNetwork_WireGuard);
BENCHMARK(BM_TransportToNetwork_AmneziaWG2);
BENCHMARK(BM_TransportToEngine_WireGuard);
BENCHMARK(BM_TransportToEngine_AmneziaWG2);
BENCHMARK(BM_Handshake)->Arg(0)->Arg(128)->Unit(benchmark::kMicrosecond);
int main(int argc, char **argv)
{
    // The layer picks libsodium's fastest ChaCha20 this way before it starts.
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
