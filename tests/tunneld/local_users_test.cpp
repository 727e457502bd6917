// The service against what a hostile local account can do with its socket:
// many connections, replies left unread, floods of requests, oversized
// storage, half-closed connections, and accounts outside the socket's group.
#include "protocol/tunnel_protocol.h"
#include "service_fixture.h"
#include "support/unix_address.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

int codeOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
}

// A connection made with plain system calls; -errno when it fails.
int connectTo(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    const sockaddr_un address = unixAddress(path);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        return -error;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Everything the service sends on `fd` until it closes the connection or the
// deadline passes, with this process's event loop (and so the service) running.
struct Received {
    QByteArray bytes;
    bool closed = false;
    QList<QJsonObject> lines() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : bytes.split('\n'))
            if (!line.isEmpty()) objects << QJsonDocument::fromJson(line).object();
        return objects;
    }
};

Received receive(int fd, int milliseconds, qsizetype lines = -1)
{
    Received got;
    QDeadlineTimer deadline(milliseconds);
    char buffer[65536];
    while (!deadline.hasExpired() && (lines < 0 || got.bytes.count('\n') < lines)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.bytes.append(buffer, n);
        } else if (n == 0) {
            got.closed = true;
            break;
        }
    }
    return got;
}

void serveFor(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QByteArray line(const QJsonObject &request)
{
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

// Runs `body` in a child process as another account while this process goes
// on serving. The child uses plain system calls only and hands its findings
// back through the pipe it is given. Returns its exit code and findings.
struct ChildResult {
    int exitCode = -1;
    QByteArray output;
};

ChildResult runAs(uid_t uid, gid_t gid, const std::function<int(int out)> &body)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(100);
        _exit(body(pipeFds[1]));
    }
    close(pipeFds[1]);
    ChildResult result;
    int status = 0;
    char buffer[4096];
    QDeadlineTimer deadline(30000);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd ready { pipeFds[0], POLLIN, 0 };
        if (poll(&ready, 1, 5) > 0) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) result.output.append(buffer, n);
            if (n > 0) continue;
        }
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (deadline.hasExpired()) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
    }
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, n);
    close(pipeFds[0]);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// In a child: the greeting line (or what came instead) of a new connection.
QByteArray childReadLine(int fd)
{
    QByteArray got;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        got += c;
    return got;
}

} // namespace

TEST_F(ServiceFixture, ConnectionsOverTheCapsAreRefusedAndServingGoesOn)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another account connects";
    settings.connections.perUid = 3;
    settings.connections.total = 5;
    settings.connections.rootOnly = 0; // root's own slots are tested on their own
    startService(); // its own client is root's first connection

    std::vector<int> root;
    for (int i = 0; i < 3; ++i) {
        root.push_back(connectTo(settings.socketPath));
        ASSERT_GE(root.back(), 0);
    }
    const QList<QJsonObject> greeted = receive(root[0], 3000, 1).lines();
    ASSERT_EQ(greeted.size(), 1);
    EXPECT_EQ(greeted[0].value(QStringLiteral("protocol")).toString(), QStringLiteral("pelno-tunneld"));
    EXPECT_EQ(receive(root[1], 3000, 1).lines().size(), 1);
    // The fourth of root's connections: one refusal line, then the close.
    const Received refused = receive(root[2], 3000);
    EXPECT_TRUE(refused.closed);
    ASSERT_EQ(refused.lines().size(), 1) << refused.bytes.constData();
    EXPECT_EQ(codeOf(refused.lines()[0]), 13);
    EXPECT_TRUE(refused.lines()[0].value(QStringLiteral("id")).isNull());

    // Another uid has room of its own up to the total: two of its three are taken.
    const ChildResult other = runAs(nobody, nogroup, [&](int out) {
        QByteArray report;
        std::vector<int> fds;
        for (int i = 0; i < 3; ++i) {
            fds.push_back(connectTo(settings.socketPath));
            if (fds.back() < 0) return 3;
            const QJsonObject first = QJsonDocument::fromJson(childReadLine(fds.back())).object();
            report += first.contains(QStringLiteral("protocol")) ? "greeted\n" : "refused\n";
        }
        return writeAll(out, report) ? 0 : 4;
    });
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_EQ(other.output, "greeted\ngreeted\nrefused\n");
    const auto refusals = notices.filter(QStringLiteral("refused a connection"));
    ASSERT_EQ(refusals.size(), 2) << qPrintable(notices.join(u'\n'));
    EXPECT_TRUE(refusals[0].contains(QStringLiteral("uid 0")));
    EXPECT_TRUE(refusals[1].contains(QStringLiteral("uid 65534")));

    // Connections that close give their room back.
    for (int fd : root)
        close(fd);
    serveFor(100);
    EXPECT_TRUE(call(QStringLiteral("list")).value(QStringLiteral("ok")).toBool());
    TunnelClient again;
    EXPECT_TRUE(QCoro::waitFor(again.open(settings.socketPath)));
}

TEST_F(ServiceFixture, RunningOutOfDescriptorsNeverEndsListening)
{
    settings.connections.perUid = 10000;
    settings.connections.total = 10000;
    startService();
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    rlimit low = saved;
    low.rlim_cur = rlim_t(open + 12);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    // Clients and the service share this process's descriptors: connect
    // until none is left before the service runs, so that every accept of
    // the waiting connections fails.
    std::vector<int> clients;
    for (rlim_t i = 0; i <= low.rlim_cur; ++i) {
        const int fd = connectTo(settings.socketPath);
        if (fd == -EMFILE) break;
        if (fd < 0) {
            ADD_FAILURE() << "connect: " << strerror(-fd);
            break;
        }
        clients.push_back(fd);
    }
    EXPECT_FALSE(clients.empty());
    serveFor(200);
    for (int fd : clients)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_TRUE(QFileInfo::exists(settings.socketPath));
    EXPECT_FALSE(notices.filter(QStringLiteral("out of file descriptors")).isEmpty())
        << qPrintable(notices.join(u'\n'));
    TunnelClient later;
    ASSERT_TRUE(QCoro::waitFor(later.open(settings.socketPath)));
    const auto reply = QCoro::waitFor(later.call(QStringLiteral("list")));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->value(QStringLiteral("ok")).toBool());
}

TEST_F(ServiceFixture, AClientThatNeverReadsIsBoundedAndThenClosed)
{
    settings.connections.unsentBytes = 64 * 1024;
    settings.connections.overBoundGrace = std::chrono::milliseconds(300);
    startService();
    const QJsonObject configuration { { QStringLiteral("serverAddress"), QString(200 * 1024, u'n') } };
    ASSERT_TRUE(call(QStringLiteral("save"), { { QStringLiteral("configuration"), configuration } })
                    .value(QStringLiteral("ok"))
                    .toBool());

    const int fd = connectTo(settings.socketPath);
    ASSERT_GE(fd, 0);
    QByteArray requests;
    constexpr int asked = 50;
    for (int id = 1; id <= asked; ++id)
        requests += line({ { QStringLiteral("id"), id }, { QStringLiteral("op"), QStringLiteral("list") } });
    ASSERT_TRUE(writeAll(fd, requests));
    serveFor(1500); // not reading meanwhile

    // What reached the client before the close: a few replies, not all 50 (10 MB).
    const Received got = receive(fd, 5000);
    close(fd);
    EXPECT_TRUE(got.closed);
    const qsizetype answered = got.lines().size() - 1; // less the greeting
    EXPECT_GE(answered, 1);
    EXPECT_LT(answered, 10);
    EXPECT_FALSE(notices.filter(QStringLiteral("left unread")).isEmpty()) << qPrintable(notices.join(u'\n'));
    EXPECT_TRUE(call(QStringLiteral("list")).value(QStringLiteral("ok")).toBool());
}

TEST_F(ServiceFixture, AClientThatReadsSlowlyGetsEveryReply)
{
    settings.connections.unsentBytes = 64 * 1024;
    settings.connections.overBoundGrace = std::chrono::milliseconds(2000);
    startService();
    const QJsonObject configuration { { QStringLiteral("serverAddress"), QString(100 * 1024, u'n') } };
    call(QStringLiteral("save"), { { QStringLiteral("configuration"), configuration } });

    const int fd = connectTo(settings.socketPath);
    ASSERT_GE(fd, 0);
    QByteArray requests;
    for (int id = 1; id <= 20; ++id)
        requests += line({ { QStringLiteral("id"), id }, { QStringLiteral("op"), QStringLiteral("list") } });
    ASSERT_TRUE(writeAll(fd, requests));
    const Received got = receive(fd, 10000, 21);
    close(fd);
    ASSERT_EQ(got.lines().size(), 21);
    EXPECT_EQ(got.lines().last().value(QStringLiteral("id")).toInt(), 20);
}

TEST_F(ServiceFixture, AHalfClosedClientIsAnsweredThenClosed)
{
    const QString identifier = saveConfiguration();
    const int fd = connectTo(settings.socketPath);
    ASSERT_GE(fd, 0);
    // A quick request, a start that takes a while, and a last line without its line feed.
    const QJsonObject startRequest { { QStringLiteral("id"), 2 },
        { QStringLiteral("op"), QStringLiteral("start") }, { QStringLiteral("identifier"), identifier },
        { QStringLiteral("options"),
            QJsonObject { { QStringLiteral("secret"), secret(fullTunnelConfig()) } } } };
    QByteArray requests
        = line({ { QStringLiteral("id"), 1 }, { QStringLiteral("op"), QStringLiteral("list") } })
        + line(startRequest) + R"({"id":3,"op":"status"})";
    ASSERT_TRUE(writeAll(fd, requests));
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);

    const Received got = receive(fd, 10000);
    close(fd);
    EXPECT_TRUE(got.closed);
    std::map<int, QJsonObject> replies;
    for (const QJsonObject &object : got.lines())
        if (object.contains(QStringLiteral("id")))
            replies[object.value(QStringLiteral("id")).toInt()] = object;
    ASSERT_EQ(replies.size(), 3u) << got.bytes.constData();
    for (const auto &[id, reply] : replies)
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << id << got.bytes.constData();
}

TEST_F(ServiceFixture, AnotherUsersFloodLeavesRootsLogIntact)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another account connects";
    ASSERT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    const QByteArray before = message(TunnelProtocol::logMessage);
    ASSERT_TRUE(before.contains(" start ")) << before.constData();

    const ChildResult flood = runAs(nobody, nogroup, [&](int out) {
        const int fd = connectTo(settings.socketPath);
        if (fd < 0) return 3;
        childReadLine(fd);
        const QByteArray forget = TunnelProtocol::forgetMessage.toBase64();
        for (int id = 1; id <= 600; ++id) {
            const QByteArray request
                = "{\"id\":" + QByteArray::number(id) + R"(,"op":"message","data":")" + forget + "\"}\n";
            if (!writeAll(fd, request)) return 4;
            childReadLine(fd);
        }
        // Its own log holds its own entries only, bounded.
        if (!writeAll(fd,
                R"({"id":0,"op":"message","data":"AQ=="})"
                "\n"))
            return 5;
        const QByteArray reply = childReadLine(fd);
        return writeAll(out, reply) ? 0 : 6;
    });
    ASSERT_EQ(flood.exitCode, 0);
    const QByteArray theirs = QByteArray::fromBase64(
        QJsonDocument::fromJson(flood.output).object().value(QStringLiteral("data")).toString().toLatin1());
    EXPECT_EQ(theirs.count('\n'), qsizetype(ActionLog::capacity));
    EXPECT_FALSE(theirs.contains(" start "));

    EXPECT_EQ(message(TunnelProtocol::logMessage), before);
}

TEST_F(ServiceFixture, AnIdentifierWithLineBreaksIsStoredButLoggedEscaped)
{
    const QString forged = QStringLiteral("x\n2026-12-20T12:00:00.000Z connected\r");
    const QJsonObject saved = call(QStringLiteral("save"),
        { { QStringLiteral("configuration"), QJsonObject { { QStringLiteral("identifier"), forged } } } });
    ASSERT_EQ(
        saved.value(QStringLiteral("configuration")).toObject().value(QStringLiteral("identifier")), forged);
    ASSERT_TRUE(start(forged, fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    call(QStringLiteral("stop"));

    const QByteArray log = message(TunnelProtocol::logMessage);
    EXPECT_TRUE(log.contains(R"( start x\n2026-12-20T12:00:00.000Z connected\r on pelnotest0)"))
        << log.constData();
    for (const QByteArray &entry : log.split('\n'))
        EXPECT_TRUE(entry.isEmpty() || entry.startsWith("2026-12-20T12:00:00.000Z ")) << entry.constData();
    EXPECT_EQ(log.count("Z connected\n"), 1); // the real one only
}

TEST_F(ServiceFixture, WhatOneUserMayStoreIsBounded)
{
    settings.store = StoreLimits { .configurations = 3, .bytes = 8 * 1024 };
    startService();
    const auto save = [&](const QJsonObject &configuration) {
        return call(QStringLiteral("save"), { { QStringLiteral("configuration"), configuration } });
    };
    QStringList kept;
    for (int i = 0; i < 3; ++i)
        kept << saveConfiguration();
    const QJsonObject fourth = save({ { QStringLiteral("serverAddress"), QStringLiteral("one more") } });
    EXPECT_EQ(codeOf(fourth), 22);
    EXPECT_EQ(
        fourth.value(QStringLiteral("error")).toObject().value(QStringLiteral("description")).toString(),
        QStringLiteral(
            "The configuration was not saved: the tunnel service keeps at most 3 configurations of at "
            "most 8 KiB in all for one user."));
    // Replacing one stays within the count; growing past the bytes does not.
    EXPECT_TRUE(save({ { QStringLiteral("identifier"), kept[0] } }).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(codeOf(save({ { QStringLiteral("identifier"), kept[1] },
                  { QStringLiteral("serverAddress"), QString(8 * 1024, u'n') } })),
        22);
    ASSERT_TRUE(call(QStringLiteral("remove"), { { QStringLiteral("identifier"), kept[2] } })
                    .value(QStringLiteral("ok"))
                    .toBool());
    EXPECT_TRUE(save({ { QStringLiteral("serverAddress"), QStringLiteral("room again") } })
                    .value(QStringLiteral("ok"))
                    .toBool());

    // Another user has its own room, in its own file.
    if (geteuid() != 0) GTEST_SKIP() << "the rest needs root: another account connects";
    const ChildResult other = runAs(nobody, nogroup, [&](int out) {
        const int fd = connectTo(settings.socketPath);
        if (fd < 0) return 3;
        childReadLine(fd);
        if (!writeAll(fd,
                R"({"id":1,"op":"save","configuration":{"serverAddress":"theirs"}})"
                "\n"))
            return 4;
        return writeAll(out, childReadLine(fd)) ? 0 : 5;
    });
    ASSERT_EQ(other.exitCode, 0);
    EXPECT_TRUE(QJsonDocument::fromJson(other.output).object().value(QStringLiteral("ok")).toBool())
        << other.output.constData();
    EXPECT_TRUE(QFileInfo::exists(settings.tunnel.stateDir + QStringLiteral("/user-0.json")));
    EXPECT_TRUE(QFileInfo::exists(settings.tunnel.stateDir + QStringLiteral("/user-65534.json")));
    EXPECT_EQ(call(QStringLiteral("list")).value(QStringLiteral("configurations")).toArray().size(), 3);
}

TEST_F(ServiceFixture, OnlyRootAndTheSocketsGroupMayConnect)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another account connects";
    struct stat info { };
    ASSERT_EQ(stat(QFile::encodeName(settings.socketPath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, nogroup);

    const auto greeting = [&](gid_t gid) {
        return runAs(nobody, gid, [&](int out) {
            const int fd = connectTo(settings.socketPath);
            const QByteArray result = fd == -EACCES ? "EACCES" : fd < 0 ? "other error" : childReadLine(fd);
            return writeAll(out, result) ? 0 : 5;
        });
    };
    const ChildResult member = greeting(nogroup);
    EXPECT_EQ(member.exitCode, 0);
    EXPECT_TRUE(member.output.contains("\"protocol\":\"pelno-tunneld\"")) << member.output.constData();
    const ChildResult outsider = greeting(1);
    EXPECT_EQ(outsider.exitCode, 0);
    EXPECT_EQ(outsider.output, "EACCES");

    // Without its group the socket is root's alone.
    settings.socketGroup = QStringLiteral("pelno-no-such-group");
    startService();
    ASSERT_EQ(stat(QFile::encodeName(settings.socketPath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(notices.filter(QStringLiteral("pelno-no-such-group does not exist")).isEmpty());
    EXPECT_TRUE(call(QStringLiteral("list")).value(QStringLiteral("ok")).toBool());
}

namespace {

// In a child: sends one request and reads up to its reply; status events may come first.
QByteArray childCall(int fd, const QByteArray &request, int id)
{
    if (!writeAll(fd, request)) return {};
    for (;;) {
        const QByteArray got = childReadLine(fd);
        if (got.isEmpty()) return {};
        if (QJsonDocument::fromJson(got).object().value(QStringLiteral("id")).toInt(-1) == id) return got;
    }
}

} // namespace

// A member's kill switch against the other accounts: no one's start breaks
// it, and root, the administrator, can always lift it.
class MemberKillSwitchTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: another account connects";
        ServiceFixture::SetUp();
    }
    // As nobody: a configuration with the kill switch saved and started; the start's reply.
    QJsonObject startTheirs(bool onDemand)
    {
        const QJsonObject configuration { { "identifier", "theirs" }, { "includeAllNetworks", true },
            { "onDemandEnabled", onDemand }, { "excludeLocalNetworks", true },
            { "providerConfiguration", QJsonObject { { "lang", "en" } } } };
        const QByteArray save = line({ { "id", 1 }, { "op", "save" }, { "configuration", configuration } });
        const QByteArray start = line({ { "id", 2 }, { "op", "start" }, { "identifier", "theirs" },
            { "options", QJsonObject { { "secret", secret(fullTunnelConfig()) } } } });
        const ChildResult child = runAs(nobody, nogroup, [&](int out) {
            const int fd = connectTo(settings.socketPath);
            if (fd < 0) return 3;
            childReadLine(fd);
            childCall(fd, save, 1);
            return writeAll(out, childCall(fd, start, 2)) ? 0 : 4;
        });
        EXPECT_EQ(child.exitCode, 0);
        return QJsonDocument::fromJson(child.output).object();
    }
    // As nobody: the reply to one request.
    QJsonObject theirCall(QJsonObject request)
    {
        request.insert("id", 1);
        const QByteArray bytes = line(request);
        const ChildResult child = runAs(nobody, nogroup, [&](int out) {
            const int fd = connectTo(settings.socketPath);
            if (fd < 0) return 3;
            childReadLine(fd);
            return writeAll(out, childCall(fd, bytes, 1)) ? 0 : 4;
        });
        EXPECT_EQ(child.exitCode, 0);
        return QJsonDocument::fromJson(child.output).object();
    }
    QString theirStatus() { return theirCall({ { "op", "status" } }).value("status").toString(); }
    QByteArray theirLog()
    {
        const QJsonObject reply = theirCall({ { "op", "message" }, { "data", "AQ==" } });
        return QByteArray::fromBase64(reply.value("data").toString().toLatin1());
    }
    qsizetype count(const char *command) const { return ipCommands().count(QString::fromLatin1(command)); }
    bool waitUntil(const std::function<bool()> &condition)
    {
        QDeadlineTimer deadline(10000);
        while (!condition() && !deadline.hasExpired())
            serveFor(50);
        return condition();
    }
};

TEST_F(MemberKillSwitchTest, AnotherAccountsStartIsRefusedWhileTheKillSwitchHoldsAfterTheTunnelIsLost)
{
    ASSERT_TRUE(startTheirs(false).value("ok").toBool());
    ASSERT_EQ(count("nft install"), 1);
    const qint64 pid = readFile("pelnotest0.pid").toLongLong();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return theirStatus() == u"disconnected"; }));

    const QJsonObject refused = start(saveConfiguration(), fullTunnelConfig());
    EXPECT_EQ(codeOf(refused), 60);
    EXPECT_EQ(refused.value("error").toObject().value("description").toString(),
        "The network is held by another account's kill switch on this computer: the tunnel was not started. "
        "That account or the administrator (root) can lift it by disconnecting the VPN.");
    EXPECT_EQ(start(saveConfiguration(QStringLiteral("ru")), fullTunnelConfig())
                  .value("error")
                  .toObject()
                  .value("description")
                  .toString(),
        "Сеть удерживает блокировка интернета без VPN другого пользователя этого компьютера: туннель не "
        "запущен. Снять её может этот пользователь или администратор (root), отключив VPN.");
    EXPECT_EQ(count("nft remove"), 0) << qPrintable(ipCommands().join('\n'));

    // Root's stop lifts it, and the owner learns who did.
    EXPECT_TRUE(call("stop").value("ok").toBool());
    EXPECT_EQ(count("nft remove"), 1);
    EXPECT_TRUE(theirLog().contains(" stopped by root\n")) << theirLog().constData();
    EXPECT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value("ok").toBool());
}

TEST_F(MemberKillSwitchTest, RootsStopEndsAMembersOnDemandTunnelAndItsKillSwitchForGood)
{
    ASSERT_TRUE(startTheirs(true).value("ok").toBool());
    ASSERT_EQ(theirStatus(), "connected");

    EXPECT_TRUE(call("stop").value("ok").toBool());
    EXPECT_EQ(count("nft remove"), 1) << qPrintable(ipCommands().join('\n'));
    EXPECT_EQ(theirStatus(), "disconnected");
    EXPECT_TRUE(theirLog().contains(" stopped by root\n")) << theirLog().constData();
    serveFor(1500); // on-demand would have brought it back by now
    EXPECT_EQ(count("link add pelnotest0 type wireguard"), 1);

    startService();
    serveFor(300);
    EXPECT_EQ(count("nft install"), 1) << "nothing held after a restart";
    EXPECT_EQ(count("link add pelnotest0 type wireguard"), 1) << "nothing brought back after a restart";
    EXPECT_EQ(theirStatus(), "disconnected");
    EXPECT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value("ok").toBool());
}

// Failed starts with an endpoint name of most of a request line: each entry,
// each account's log and each reply stay small, and so does the log's reply.
TEST_F(ServiceFixture, HugeNamesInFailedStartsKeepTheLogAndEveryReplyBounded)
{
    const QString identifier = saveConfiguration();
    const QString huge = QString(900 * 1024, u'a') + QStringLiteral(".invalid");
    const QString config = QString(fullTunnelConfig()).replace("127.0.0.1:51820", huge + ":51820");
    for (int i = 0; i < 20; ++i) {
        const QJsonObject reply = start(identifier, config);
        ASSERT_EQ(codeOf(reply), 41) << i;
        EXPECT_LE(reply.value("error").toObject().value("description").toString().size(), 1024);
    }
    EXPECT_LE(call("lastError").value("error").toObject().value("description").toString().size(), 1024);

    const QByteArray log = message(TunnelProtocol::logMessage);
    EXPECT_LE(QString::fromUtf8(log).size(), ActionLog::maxLength);
    for (const QByteArray &entry : log.split('\n'))
        EXPECT_LE(QString::fromUtf8(entry).size(), ActionLog::maxEntryLength + 25);
    EXPECT_TRUE(log.endsWith(" start failed: 41\n")) << log.right(200).constData();
    EXPECT_TRUE(log.contains("…")) << "long entries are cut, and say so";
}

TEST_F(ServiceFixture, TheStoredProfileCountsAgainstTheUsersStorage)
{
    settings.store = StoreLimits { .configurations = 3, .bytes = 8 * 1024 };
    startService();
    const QString identifier = saveConfiguration();
    QJsonObject padded = QJsonDocument::fromJson(secret(fullTunnelConfig()).toUtf8()).object();
    padded.insert("padding", QString(8 * 1024, u'p'));
    const QJsonObject options { { "secret", QString::fromUtf8(QJsonDocument(padded).toJson()) } };
    const QJsonObject refused = call("start", { { "identifier", identifier }, { "options", options } });
    EXPECT_EQ(codeOf(refused), 22);
    EXPECT_TRUE(ipCommands().isEmpty());
    EXPECT_LT(QFileInfo(settings.tunnel.stateDir + "/user-0.json").size(), 8 * 1024);
    // A profile of the usual size fits, and a start without one then uses it.
    ASSERT_TRUE(start(identifier, fullTunnelConfig()).value("ok").toBool());
    call("stop");
    EXPECT_TRUE(call("start", { { "identifier", identifier } }).value("ok").toBool());
}

// The journal's commands run as root: a state folder another account owns or
// may write to is refused before anything in it is read.
TEST_F(ServiceFixture, AStateFolderThatIsNotTheServicesOwnIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the folder belongs to another account";
    TearDown();
    const QString marker = path("ran");
    const QString journal
        = QStringLiteral("{\"undo\":\"command\",\"program\":\"/bin/touch\",\"arguments\":[\"%1\"]}\n")
              .arg(marker);
    struct Case {
        const char *name;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        { "a member's", nobody, 0700 },
        { "root's, writable by its group", 0, 0770 },
        { "root's, writable by all", 0, 0777 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString state = path(QStringLiteral("state-%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(state));
        QFile file(state + "/journal");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(journal.toUtf8());
        file.close();
        ASSERT_EQ(chown(QFile::encodeName(state).constData(), c.owner, nogroup), 0);
        ASSERT_EQ(chmod(QFile::encodeName(state).constData(), c.mode), 0);
        settings.tunnel.stateDir = state;
        TunnelService refused(settings, clock);
        QString error;
        EXPECT_FALSE(refused.listen(&error));
        EXPECT_TRUE(error.contains("refusing the state folder")) << qPrintable(error);
        EXPECT_FALSE(QFileInfo::exists(marker)) << "its journal was run";
    }
    // A link to a folder is refused as well.
    const QString link = path("state-link");
    ASSERT_TRUE(QFile::link(path("state-0"), link));
    settings.tunnel.stateDir = link;
    TunnelService linked(settings, clock);
    QString error;
    EXPECT_FALSE(linked.listen(&error));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

namespace {

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

} // namespace

// A flood of pipelined status messages: a bounded number is under way at a
// time, they share engine readings, and every one is answered.
TEST_F(ServiceFixture, PipelinedStatusMessagesAreBoundedInFlightAndAllAnswered)
{
    QFile figures(path("pelnotest0.get"));
    ASSERT_TRUE(figures.open(QIODevice::WriteOnly));
    figures.write("persistent_keepalive_interval=25\nlast_handshake_time_sec=0\nrx_bytes=0\ntx_bytes=148\n");
    figures.close();
    ASSERT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value("ok").toBool());
    const int fd = connectTo(settings.socketPath);
    ASSERT_GE(fd, 0);
    constexpr int asked = 3000;
    const QByteArray status = TunnelProtocol::statusMessage.toBase64();
    QByteArray requests;
    for (int id = 1; id <= asked; ++id)
        requests += "{\"id\":" + QByteArray::number(id) + R"(,"op":"message","data":")" + status + "\"}\n";
    const qsizetype before = openDescriptors();
    // Written from a thread of its own while this one serves: the socket's buffer is far smaller.
    std::thread writer([&] { writeAll(fd, requests); });
    qsizetype most = 0;
    Received got;
    QDeadlineTimer deadline(60000);
    char buffer[65536];
    while (got.bytes.count('\n') < asked + 1 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        most = std::max(most, openDescriptors());
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.bytes.append(buffer, n);
    }
    writer.join();
    close(fd);
    const QList<QJsonObject> replies = got.lines();
    ASSERT_EQ(replies.size(), asked + 1); // and the greeting
    EXPECT_EQ(replies.last().value("id").toInt(), asked);
    EXPECT_TRUE(
        QByteArray::fromBase64(replies.last().value("data").toString().toLatin1()).startsWith("engine=up"))
        << QJsonDocument(replies.last()).toJson().constData();
    // Before the bound, each request under way held an engine connection of its own.
    EXPECT_LT(most - before, 200) << "descriptors opened at most";
    std::printf("descriptors opened at most: %lld\n", static_cast<long long>(most - before));
}

// Root keeps a way in: the members cannot take its last slots, and idle
// connections make room when slots run short.
TEST_F(ServiceFixture, RootAlwaysGetsInAndIdleConnectionsMakeRoom)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another account connects";
    settings.connections.perUid = 10;
    settings.connections.total = 8;
    settings.connections.rootOnly = 3;
    settings.connections.idleAfter = std::chrono::milliseconds(60000);
    startService(); // root's first connection is the fixture's own

    // A member holds as many connections as it may, then hands them over by staying alive.
    const auto memberHolds = [&](int count, int out) {
        std::vector<int> fds;
        QByteArray report;
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(settings.socketPath);
            if (fd < 0) return 3;
            fds.push_back(fd);
            const QJsonObject first = QJsonDocument::fromJson(childReadLine(fd)).object();
            report += first.contains(QStringLiteral("protocol")) ? "g" : "r";
        }
        return writeAll(out, report + '\n') ? 0 : 4;
    };
    const ChildResult member = runAs(nobody, nogroup, [&](int out) { return memberHolds(6, out); });
    EXPECT_EQ(member.exitCode, 0);
    EXPECT_EQ(member.output, "ggggrr\n") << "5 for all, 8 with root's 3";

    // While a member's connections fill what members may use, root still gets in.
    const auto holdAsMember = [&](int count) {
        const pid_t holder = fork();
        if (holder == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(100);
            for (int i = 0; i < count; ++i)
                connectTo(settings.socketPath);
            pause();
            _exit(0);
        }
        serveFor(500);
        return holder;
    };
    const auto release = [](pid_t holder) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    };
    const pid_t holder = holdAsMember(4);
    std::vector<int> root;
    for (int i = 0; i < 3; ++i) {
        root.push_back(connectTo(settings.socketPath));
        const Received greeted = receive(root.back(), 3000, 1);
        ASSERT_EQ(greeted.lines().size(), 1);
        EXPECT_TRUE(greeted.lines()[0].contains("protocol")) << i << greeted.bytes.constData();
    }
    for (int fd : root)
        close(fd);
    release(holder);

    // Slots run short: connections silent for the idle time are closed to let another in.
    settings.connections.idleAfter = std::chrono::milliseconds(200);
    startService();
    const pid_t silent = holdAsMember(4);
    const ChildResult late = runAs(nobody, nogroup, [&](int out) { return memberHolds(1, out); });
    release(silent);
    EXPECT_EQ(late.output, "g\n");
    EXPECT_FALSE(notices.filter("sent nothing for a long time").isEmpty()) << qPrintable(notices.join('\n'));
}
