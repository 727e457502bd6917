#include "desktop/hand_over.h"
#include "support/unix_address.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <string>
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
    const sockaddr_un address = unixAddress(path);
    const pid_t child = fork();
    if (child == 0) {
        close(pipes[0]);
        if (uid != getuid() && setuid(uid) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) _exit(4);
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
        // A key is text: its case and characters a URL would re-encode stay as typed.
        { "vpn://AAAAbQ_x-Yz==", "vpn://AAAAbQ_x-Yz==" },
        { "HTTPS://Example.org/s/CoDe", "HTTPS://Example.org/s/CoDe" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(HandOver::argumentText(QString::fromUtf8(c.argument), QStringLiteral("/home/anna")),
            QString::fromUtf8(c.address))
            << c.argument;
}

TEST_F(HandOverTest, ALaterStartHandsItsArgumentsOver)
{
    EXPECT_EQ(HandOver::send(path, {}), HandOver::Sent::noInstance);

    HandOver running;
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &HandOver::received);
    const QStringList sent[] = {
        { QStringLiteral("pelno://add/https://example.org/s/familyFamily0001") },
        { QStringLiteral("vpn://AAAAbQ_x-YzKeY==") }, // byte for byte, case kept
        // `pelno a.conf b.conf office.png` from a file manager: every one, in order.
        { QStringLiteral("file:///home/anna/a.conf"), QStringLiteral("file:///home/anna/%D0%B4.conf"),
            QStringLiteral("file:///home/anna/office.png") },
        { QStringLiteral("file:///home/anna/a.conf"), QStringLiteral("vpn://AAAAbQ_x-YzKeY==") },
        // Without an argument the window only comes forward.
        {},
    };
    for (const QStringList &texts : sent) {
        const int before = int(received.count());
        EXPECT_EQ(whileServing([&] { return HandOver::send(path, texts); }), HandOver::Sent::delivered)
            << texts.join(u' ').toStdString();
        ASSERT_EQ(received.count(), before + 1);
        EXPECT_EQ(received.last()[0].value<QStringList>(), texts);
    }
    EXPECT_TRUE(whileServing([&] { return HandOver::running(path); }));
}

// A sender of one argument per line, as earlier versions were, is still understood.
TEST_F(HandOverTest, AOneArgumentSenderIsUnderstood)
{
    HandOver running;
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &HandOver::received);
    EXPECT_EQ(rawExchange(path, "vpn://AAAAbQ_Key==\n", getuid()), "ok\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 2000));
    EXPECT_EQ(received[0][0].value<QStringList>(), QStringList { QStringLiteral("vpn://AAAAbQ_Key==") });
}

// Many files together are bounded as one: the sender does not send what the listener would refuse.
TEST_F(HandOverTest, ArgumentsBeyondTheBoundAreNotSent)
{
    HandOver running;
    ASSERT_TRUE(running.listen(path));
    QSignalSpy received(&running, &HandOver::received);
    QSignalSpy refused(&running, &HandOver::refused);
    const QString file = QStringLiteral("file:///home/anna/") + QString(1000, u'a');
    const QStringList texts(int(HandOver::largestMessage / file.size() + 1), file);
    EXPECT_EQ(whileServing([&] { return HandOver::send(path, texts); }), HandOver::Sent::refused);
    QTest::qWait(50);
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(refused.count(), 0);

    // Just under it, they all go.
    const QStringList fitting(int(HandOver::largestMessage / (file.size() + 1)), file);
    EXPECT_EQ(whileServing([&] { return HandOver::send(path, fitting); }), HandOver::Sent::delivered);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].value<QStringList>().size(), fitting.size());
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
        { "an argument without a scheme after a good one", std::string("file:///tmp/a.conf\0b.conf\n", 26) },
        { "an empty argument between two", std::string("file:///tmp/a.conf\0\0file:///tmp/b.conf\n", 39) },
        { "bad UTF-8 in a later argument", std::string("file:///tmp/a.conf\0file:///tmp/\xff.conf\n", 38) },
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

namespace {

// Listens on `path` as `uid` in a child process and reports how many bytes
// arrived before the sender went away.
struct ForeignListener {
    pid_t child = -1;
    int report = -1;

    ForeignListener(const QString &path, uid_t uid)
    {
        int ready[2], pipes[2];
        if (pipe(ready) != 0 || pipe(pipes) != 0) return;
        const sockaddr_un address = unixAddress(path);
        child = fork();
        if (child == 0) {
            close(pipes[0]);
            close(ready[0]);
            if (setuid(uid) != 0) _exit(3);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
                || listen(fd, 4) != 0)
                _exit(4);
            if (write(ready[1], "r", 1) != 1) _exit(5);
            const int peer = accept(fd, nullptr, nullptr);
            char buffer[256];
            ssize_t got, total = 0;
            while ((got = read(peer, buffer, sizeof buffer)) > 0)
                total += got;
            const std::string count = std::to_string(total);
            if (write(pipes[1], count.data(), count.size()) < 0) _exit(6);
            _exit(0);
        }
        close(pipes[1]);
        close(ready[1]);
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) child = -1;
        close(ready[0]);
        report = pipes[0];
    }
    // The bytes the listener received; waits for it to end.
    std::string received()
    {
        std::string out;
        char buffer[32];
        ssize_t got;
        while ((got = read(report, buffer, sizeof buffer)) > 0)
            out.append(buffer, std::size_t(got));
        close(report);
        int status = 0;
        waitpid(child, &status, 0);
        return out;
    }
};

} // namespace

// Another account listening where the socket would be (the shared temporary
// folder) gets not a byte, and the sender does not take it for a running instance.
TEST_F(HandOverTest, NothingIsSentToAnotherAccountsListener)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777));
    ForeignListener other(path, 65534);
    ASSERT_GT(other.child, 0);
    EXPECT_EQ(HandOver::send(path, { QStringLiteral("https://example.org/s/secretToken0001") }),
        HandOver::Sent::foreignListener);
    EXPECT_EQ(other.received(), "0");

    // Its socket stays where it is: this user's instance does not take it over.
    HandOver running;
    EXPECT_FALSE(running.listen(path));
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Where the socket may live: only in a folder that is this user's alone.
TEST(HandOverFolder, OnlyAFolderOfTheUsersOwn)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const auto folder = [&](const char *name, QFileDevice::Permissions mode) {
        const QString path = temporary.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_TRUE(QFile::setPermissions(path, mode));
        return path;
    };
    const auto closedMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString closed = folder("runtime", closedMode);
    const QString open = folder("open", QFileDevice::Permissions(0x7777));
    const QString shared = folder("tmp", QFileDevice::Permissions(0x7777));
    const QString own = shared + QStringLiteral("/pelno-%1").arg(getuid());
    const QString link = temporary.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(closed, link));
    const QString socket = QStringLiteral("/pelno.handover");

    EXPECT_EQ(HandOver::pathIn(closed, shared), std::optional(closed + socket));
    EXPECT_FALSE(QFileInfo::exists(own)); // the runtime folder does: nothing made elsewhere
    // No runtime folder, one others may enter, or a link: a folder of our own in the shared one, made 0700.
    for (const QString &runtime : { QString(), open, link }) {
        EXPECT_EQ(HandOver::pathIn(runtime, shared), std::optional(own + socket)) << qPrintable(runtime);
        EXPECT_EQ(int(QFileInfo(own).permissions() & 0x7077), 0x7000); // the owner alone
    }
    // Ours, but others may enter it: not used, and not mended either.
    ASSERT_TRUE(QFile::setPermissions(own, QFileDevice::Permissions(0x7777)));
    EXPECT_EQ(HandOver::pathIn({}, shared), std::nullopt);
    ASSERT_TRUE(QFile::setPermissions(own, closedMode));
    if (getuid() == 0) {
        // Another user's folder by that name (made first, to catch this one): not used.
        ASSERT_EQ(chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
        EXPECT_EQ(HandOver::pathIn({}, shared), std::nullopt);
    }
}
