#include "app/hand_over.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct AddressCase {
    const char *argument;
    const char *address;
};

// The running instance's event loop turns while a later start sends from
// another thread, as it would from another process.
template<typename F> auto whileServing(F &&send)
{
    auto future = std::async(std::launch::async, std::forward<F>(send));
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
}

// Writes raw bytes to the socket as `uid` (from a child process) and returns the answer.
std::string rawExchange(const QString &path, const std::string &bytes, uid_t uid)
{
    int pipes[2];
    if (pipe(pipes) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipes[0]);
        if (uid != getuid() && setuid(uid) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = path.toLocal8Bit();
        std::memcpy(address.sun_path, native.constData(),
            std::min<std::size_t>(native.size(), sizeof address.sun_path - 1));
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) _exit(4);
        if (write(fd, bytes.data(), bytes.size()) < 0) _exit(5);
        shutdown(fd, SHUT_WR);
        char buffer[64];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0 && write(pipes[1], buffer, std::size_t(got)) < 0) _exit(6);
        _exit(0);
    }
    close(pipes[1]);
    std::string answer;
    auto reading = std::async(std::launch::async, [&] {
        char buffer[64];
        ssize_t got;
        while ((got = read(pipes[0], buffer, sizeof buffer)) > 0)
            answer.append(buffer, std::size_t(got));
    });
    while (reading.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return answer;
}

class HandOverTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("pelno.handover"));
    }
    QTemporaryDir folder;
    QString path;
};

} // namespace

TEST(HandOverAddress, FromTheCommandLine)
{
    const AddressCase cases[] = {
        { "wg0.conf", "file:///home/anna/wg0.conf" },
        { "../keys/key.vpn", "file:///home/keys/key.vpn" },
        { "/etc/amnezia/awg0.conf", "file:///etc/amnezia/awg0.conf" },
        { "awg://add/example.org%2Fs%2Fcode", "awg://add/example.org%2Fs%2Fcode" },
        { "pelno://add/https://example.org/s/code", "pelno://add/https://example.org/s/code" },
        { "https://example.org/s/code", "https://example.org/s/code" },
        { "file:///tmp/a%20b.conf", "file:///tmp/a%20b.conf" },
        { "мой сервер.conf",
            "file:///home/anna/%D0%BC%D0%BE%D0%B9%20%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%80.conf" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(HandOver::argumentAddress(QString::fromUtf8(c.argument), QStringLiteral("/home/anna"))
                      .toString(QUrl::FullyEncoded),
            QString::fromUtf8(c.address))
            << c.argument;
}

TEST_F(HandOverTest, ALaterStartHandsItsAddressOver)
{
    EXPECT_EQ(HandOver::send(path, std::nullopt), HandOver::Sent::noInstance);

    HandOver running;
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &HandOver::received);
    const QUrl address(QStringLiteral("pelno://add/https://example.org/s/familyFamily0001"));
    EXPECT_EQ(whileServing([&] { return HandOver::send(path, address); }), HandOver::Sent::delivered);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].value<std::optional<QUrl>>(), std::optional(address));

    // Without an argument the window only comes forward.
    EXPECT_EQ(whileServing([&] { return HandOver::send(path, std::nullopt); }), HandOver::Sent::delivered);
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[1][0].value<std::optional<QUrl>>(), std::nullopt);
}

TEST_F(HandOverTest, ASocketLeftBehindIsTakenOver)
{
    {
        HandOver crashed;
        ASSERT_TRUE(crashed.listen(path));
    }
    QFile(path).open(QIODevice::WriteOnly); // a stale file where the socket was
    HandOver running;
    EXPECT_TRUE(running.listen(path));
}

TEST_F(HandOverTest, UnreadableHandOversAreRefused)
{
    HandOver running;
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &HandOver::received);
    QSignalSpy refused(&running, &HandOver::refused);
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        { "not UTF-8", std::string("file:///tmp/\xff\xfe.conf\n") },
        { "no scheme", std::string("wg0.conf\n") },
        { "a NUL inside", std::string("file:///tmp/a\0b.conf\n", 21) },
        { "longer than any address", std::string(HandOver::largestMessage + 10, 'a') + "\n" },
    };
    for (const auto &c : cases) {
        const int before = int(refused.count());
        EXPECT_EQ(rawExchange(path, c.bytes, getuid()), "refused\n") << c.what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return refused.count() == before + 1; }, 2000)) << c.what;
        EXPECT_EQ(refused.last()[0].value<HandOver::Refusal>(), HandOver::Refusal::unreadable) << c.what;
    }
    EXPECT_EQ(received.count(), 0);
}

TEST_F(HandOverTest, AnotherUserIsRefused)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Open the folder and socket to everyone, so only the peer check stands in the way.
    QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777));
    HandOver running(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &HandOver::received);
    QSignalSpy refused(&running, &HandOver::refused);
    EXPECT_EQ(rawExchange(path, "file:///tmp/wg0.conf\n", 65534), "refused\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return refused.count() == 1; }, 2000));
    EXPECT_EQ(refused[0][0].value<HandOver::Refusal>(), HandOver::Refusal::foreignUser);
    EXPECT_EQ(received.count(), 0);
}
