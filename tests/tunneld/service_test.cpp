/*
 * Runs a tunnel service against fake system programs and checks both its replies and the traces
 * those programs leave: the list of ip commands, the engine and layer logs, resolv.conf and a
 * sysctl file. A test saves a configuration, starts it over the socket, then compares the logs
 * with the exact commands expected. The logs grow through a test, so what a later step did is
 * found by slicing off the part already seen. Changed settings are followed by startService(),
 * while the environment variables that steer the fakes are set before the start they should
 * affect.
 */
#include "async/spin.h"
#include "protocol/tunnel_protocol.h"
#include "service_fixture.h"
#include "text/localized.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <csignal>
#include <qcoro/qcorolocalsocket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A reply without an error, or with a null one, gives an empty object here, so the helpers built
// on it can be used on successful replies too.
QJsonObject errorOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("error")).toObject();
}

// Gives 0 when there is no error, which matches none of the codes the tests expect, so an
// unexpected success fails the comparison. The reply to lastError holds its error in the same
// field and is read the same way.
int codeOf(const QJsonObject &reply)
{
    return errorOf(reply).value(QStringLiteral("code")).toInt();
}

// Replies to the status request and the events pushed by the service share this field, so one
// helper reads both.
QString statusOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("status")).toString();
}

// The undo of a bring-up: every successful "add" taken back, newest first,
// but the addresses and routes of the tunnel's interface, which go with it.
QStringList undoOf(const QStringList &commands)
{
    // Prepending reverses the order. For example "-4 rule add table main suppress_prefixlength 0
    // priority 32761" becomes "-4 rule delete table main suppress_prefixlength 0 priority 32761"
    // and lands before the undo of the rule added earlier. The spaces in the filter keep "link
    // add", "address add" and "route add" out. The list is empty if no rule was added.
    QStringList undo;
    for (const QString &command : commands)
        if (command.contains(QStringLiteral(" rule add ")))
            undo.prepend(QString(command).replace(QStringLiteral(" add "), QStringLiteral(" delete ")));
    return undo;
}

const QStringList fullTunnelCommands {
    "link add pelnotest0 type wireguard",
    "-4 address add 10.8.0.2/32 dev pelnotest0",
    "link set mtu 1420 up dev pelnotest0",
    "-4 route add 10.9.0.0/16 dev pelnotest0",
    "-4 route add 0.0.0.0/0 dev pelnotest0 table 51820",
    "-4 rule add not fwmark 51820 table 51820 priority 32762",
    "-4 rule add table main suppress_prefixlength 0 priority 32761",
    "-4 rule add to 192.0.2.0/24 table main priority 32760",
    "-4 rule add to 10.0.0.0/8 table main suppress_prefixlength 0 priority 32760",
    "-4 rule add to 172.16.0.0/12 table main suppress_prefixlength 0 priority 32760",
    "-4 rule add to 192.168.0.0/16 table main suppress_prefixlength 0 priority 32760",
    "-4 rule add to 169.254.0.0/16 table main suppress_prefixlength 0 priority 32760",
};

// Reads one line. A line already buffered is returned without waiting, so two replies that arrive
// together can be read by two calls. After about 5 seconds without a full line the parse fails and
// gives an empty object, so the caller's checks fail instead of hanging.
QCoro::Task<QJsonObject> readReply(QLocalSocket &socket)
{
    QDeadlineTimer deadline(5000);
    // Data can arrive with only part of a line, so the loop asks for a whole line after each
    // wake-up. Awaiting in slices of 200 ms keeps the event loop turning and lets the deadline be
    // looked at again.
    while (!socket.canReadLine() && !deadline.hasExpired())
        co_await qCoro(socket).waitForReadyRead(200);
    co_return QJsonDocument::fromJson(socket.readLine()).object();
}

// The mask keeps the permission bits together with setuid, setgid and sticky and drops the file
// type, so a stray special bit fails the comparison too. A path that cannot be examined gives 0,
// which equals neither 0700 nor 0600.
mode_t modeOf(const QString &path)
{
    struct stat info { };
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// For changes that no reply announces to the test, such as a killed process ending or a start
// reaching its slow step. The result has to be checked, since the wait gives up after 10 seconds.
bool waitUntil(const std::function<bool()> &condition)
{
    return spinUntil(condition, std::chrono::seconds(10));
}

} // namespace

TEST_F(ServiceFixture, StartBringsTheTunnelUpAndStopUndoesEveryChange)
{
    const QString identifier = saveConfiguration(QStringLiteral("en"), true);
    const QJsonObject reply = start(identifier, fullTunnelConfig(), { QStringLiteral("192.0.2.0/24") });
    ASSERT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << QJsonDocument(reply).toJson().constData();

    const QJsonObject status = call(QStringLiteral("status"));
    EXPECT_EQ(statusOf(status), QStringLiteral("connected"));
    EXPECT_EQ(status.value(QStringLiteral("identifier")).toString(), identifier);
    // The service takes the time from the fixture's fixed clock, so the text can be compared
    // exactly, milliseconds and zone included.
    EXPECT_EQ(
        status.value(QStringLiteral("connectedDate")).toString(), QStringLiteral("2026-12-20T12:00:00.000Z"));
    // An assertion rather than an expectation, because the next two lines index into the list.
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(statusOf(events[0]), QStringLiteral("connecting"));
    EXPECT_EQ(statusOf(events[1]), QStringLiteral("connected"));

    // Kept because the log goes on growing: what follows position up.size() after the stop is the
    // work of the stop alone.
    const QStringList up = ipCommands();
    EXPECT_EQ(up, fullTunnelCommands);
    // The log shows "(key)" where a key was sent, so these lines prove that the key fields reached
    // the engine without the test handling their values.
    const QString uapi = QString::fromUtf8(readFile(QStringLiteral("uapi.log")));
    for (const char *line : { "private_key=(key)\n", "fwmark=51820\n", "replace_peers=true\n",
             "preshared_key=(key)\n", "endpoint=127.0.0.1:51820\n", "persistent_keepalive_interval=25\n",
             "allowed_ip=0.0.0.0/0\n", "allowed_ip=10.9.0.0/16\n" })
        EXPECT_TRUE(uapi.contains(QString::fromLatin1(line))) << line << qPrintable(uapi);
    EXPECT_EQ(readFile(QStringLiteral("resolv.conf")),
        "# written by pelno-tunneld while its tunnel is up\nnameserver 10.8.0.1\n");
    // With this setting the kernel counts the packet mark in its reverse-path check. Without it,
    // answers to the engine's marked packets could be dropped by a strict filter, since the
    // unmarked route back leads into the tunnel.
    EXPECT_EQ(readFile(QStringLiteral("sys/net/ipv4/conf/all/src_valid_mark")), "1\n");

    EXPECT_TRUE(call(QStringLiteral("stop")).value(QStringLiteral("ok")).toBool());
    // Only the rules are deleted by hand. No "link delete" is expected, unlike with a kernel
    // interface, because here the interface belongs to the engine process and goes when that ends;
    // the missing socket below shows that it ended.
    EXPECT_EQ(ipCommands().mid(up.size()), undoOf(up));
    EXPECT_EQ(readFile(QStringLiteral("resolv.conf")), "nameserver 192.0.2.53\n");
    EXPECT_EQ(readFile(QStringLiteral("sys/net/ipv4/conf/all/src_valid_mark")), "0\n");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("pelnotest0.sock"))));
    EXPECT_EQ(statusOf(call(QStringLiteral("status"))), QStringLiteral("disconnected"));
    EXPECT_EQ(statusOf(events.last()), QStringLiteral("disconnected"));
    // A stop that the user asked for is not an error, so nothing is left to report.
    EXPECT_TRUE(call(QStringLiteral("lastError")).value(QStringLiteral("error")).isNull());
}

TEST_F(ServiceFixture, EndpointHostNamesAreResolvedByTheService)
{
    // The engine's configuration protocol takes a numeric address, so the name must be resolved
    // before it is handed over. The name localhost resolves without a network.
    QString config = fullTunnelConfig();
    config.replace(QStringLiteral("127.0.0.1:51820"), QStringLiteral("localhost:51820"));
    ASSERT_TRUE(start(saveConfiguration(), config).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(readFile(QStringLiteral("uapi.log")).contains("endpoint=127.0.0.1:51820\n"));
}

TEST_F(ServiceFixture, AFailedStepUndoesEverythingDoneBeforeIt)
{
    // The value is a pattern whose star covers the rest of the command, " dev pelnotest0". The
    // fake reads it from the environment it inherits, so the service need not be restarted.
    qputenv("FAKE_IP_FAIL", "-4 route add 10.9.0.0/16*");
    const QString identifier = saveConfiguration();
    const QJsonObject reply = start(identifier, fullTunnelConfig());

    EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(errorOf(reply).value(QStringLiteral("domain")).toString(), QStringLiteral("RIREvivid"));
    EXPECT_EQ(codeOf(reply), 40);
    // The description names the exact command and what the program printed, so a user can see
    // which step failed.
    EXPECT_EQ(errorOf(reply).value(QStringLiteral("description")).toString(),
        QStringLiteral("Could not set up the tunnel: ip -4 route add 10.9.0.0/16 dev pelnotest0: "
                       "RTNETLINK answers: File exists"));
    const QStringList commands = ipCommands();
    const qsizetype failed = commands.indexOf(QStringLiteral("-4 route add 10.9.0.0/16 dev pelnotest0"));
    ASSERT_GT(failed, 0);
    // The failed route is the fourth command, at index 3. The three before it add no rule, so
    // undoOf() gives an empty list and no ip command may follow the failed one.
    EXPECT_EQ(commands.mid(failed + 1), undoOf(commands.first(failed)));
    EXPECT_EQ(readFile(QStringLiteral("resolv.conf")), "nameserver 192.0.2.53\n");
    EXPECT_EQ(readFile(QStringLiteral("sys/net/ipv4/conf/all/src_valid_mark")), "0\n");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("pelnotest0.sock"))));
    EXPECT_EQ(statusOf(call(QStringLiteral("status"))), QStringLiteral("disconnected"));
    // The error must outlive the reply: a client that asks later gets the same object the failed
    // start returned.
    EXPECT_EQ(call(QStringLiteral("lastError")).value(QStringLiteral("error")).toObject(), errorOf(reply));
}

TEST_F(ServiceFixture, RefusedConfigurationsChangeNothing)
{
    const QString full = fullTunnelConfig();
    struct Case {
        const char *name;
        QString config;
        int code;
    };
    // Every case but the appended peer line changes the same valid text in one place, and that one
    // only adds to it, so the code can come from that change alone. Command names are found in any
    // section and in lower case. A NUL inside "PostUp" gets a code of its own, 37 and not 31, so
    // the text is refused although the name no longer reads as a command.
    const Case cases[] = {
        { "PostUp", QString(full).replace("DNS =", "PostUp = touch /tmp/pwned\nDNS ="), 31 },
        { "predown in a peer", full + QStringLiteral("predown = true\n"), 31 },
        { "no private key", QString(full).replace(QRegularExpression("PrivateKey = .*\n"), ""), 32 },
        { "key of the wrong size", QString(full).replace(clientPrivateKey, "AAAA"), 35 },
        { "no address", QString(full).replace("Address = 10.8.0.2/32\n", ""), 33 },
        { "no peer", full.left(full.indexOf("[Peer]")), 34 },
        { "peer without key", QString(full).replace(QRegularExpression("PublicKey = .*\n"), ""), 34 },
        { "endpoint without port", QString(full).replace("127.0.0.1:51820", "127.0.0.1"), 35 },
        { "AmneziaWG without its engine", QString(full).replace("DNS =", "Jc = 4\nH1 = 12345\nDNS ="), 36 },
        { "NUL inside PostUp",
            QString(full).replace(
                "DNS =", QStringLiteral("Post") + QChar(0) + "Up = touch /tmp/pwned\nDNS ="),
            37 },
        // Refused before any engine is looked for, with or without one installed.
        { "AmneziaWG parameter past its bound", QString(full).replace("DNS =", "Jc = 4\nS1 = 5000\nDNS ="),
            38 },
    };
    // One configuration serves all the cases, so a refused start must also leave it usable for the
    // next.
    const QString identifier = saveConfiguration();
    for (const Case &c : cases) {
        const QJsonObject reply = start(identifier, c.config);
        EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool()) << c.name;
        EXPECT_EQ(codeOf(reply), c.code) << c.name;
    }
    const QJsonObject broken = call(QStringLiteral("start"),
        { { QStringLiteral("identifier"), identifier },
            { QStringLiteral("options"), QJsonObject { { QStringLiteral("secret"), "{not json" } } } });
    // The same code as for a start without a secret when none is kept. An unknown identifier,
    // tried next with a valid secret, gives 20 instead.
    EXPECT_EQ(codeOf(broken), 30);
    EXPECT_EQ(codeOf(start(QStringLiteral("no-such-identifier"), full)), 20);
    // An excluded network is told by its place: its text may hold anything.
    const QJsonObject excluded = start(identifier, full, { "10.0.0.0/8", "10.1.0.0/16\nforged line" });
    // The second entry is the bad one and the count starts at 1, hence "number 2". The exact
    // comparison below shows that the entry's own text, line break included, stays out of the
    // message.
    EXPECT_EQ(codeOf(excluded), 35);
    EXPECT_EQ(excluded.value("error").toObject().value("description").toString(),
        "Invalid network number 2 in the exclusion list.");
    // Not one ip command in the whole test: the checks must come before the first change to the
    // system, otherwise a refusal would need an undo.
    EXPECT_TRUE(ipCommands().isEmpty()) << qPrintable(ipCommands().join(u'\n'));
    EXPECT_EQ(statusOf(call(QStringLiteral("status"))), QStringLiteral("disconnected"));
}

TEST_F(ServiceFixture, ErrorsAreWordedInTheConfigurationsLanguage)
{
    const QString config = QString(fullTunnelConfig()).replace("DNS =", "PostUp = true\nDNS =");
    EXPECT_EQ(
        errorOf(start(saveConfiguration(QStringLiteral("ru")), config)).value(QStringLiteral("description")),
        QStringLiteral("Конфигурация содержит команды PreUp, PostUp, PreDown или PostDown, служба туннеля их "
                       "не выполняет."));
    EXPECT_EQ(
        errorOf(start(saveConfiguration(QStringLiteral("en")), config)).value(QStringLiteral("description")),
        QStringLiteral("The configuration contains PreUp, PostUp, PreDown or PostDown commands; the tunnel "
                       "service does not run them."));
    // A language the service does not speak gets the Russian wording, whatever
    // language the process itself shows.
    InterfaceLanguage::application().setChoice(QStringLiteral("en"));
    EXPECT_EQ(
        errorOf(start(saveConfiguration(QStringLiteral("de")), config)).value(QStringLiteral("description")),
        QStringLiteral("Конфигурация содержит команды PreUp, PostUp, PreDown или PostDown, служба туннеля их "
                       "не выполняет."));
    // The wording is chosen for each request, so answering in Russian must leave the language of
    // the process as it was set.
    EXPECT_EQ(currentLanguage(), QStringLiteral("en"));
    // The choice belongs to the whole process and would otherwise carry over into the tests that
    // run after this one.
    InterfaceLanguage::application().setChoice(std::nullopt);
}

TEST_F(ServiceFixture, BadRequestsGetAnErrorReplyAndServingGoesOn)
{
    // A bare socket can send lines that are not requests at all and shows the replies as they come
    // over the wire.
    QLocalSocket raw;
    raw.connectToServer(settings.socketPath);
    // The service speaks first. If the greeting were left unread, it would be taken for the reply
    // to the first case.
    const QJsonObject greeting = QCoro::waitFor(readReply(raw));
    EXPECT_EQ(greeting.value(QStringLiteral("protocol")).toString(), QStringLiteral("pelno-tunneld"));
    EXPECT_EQ(greeting.value(QStringLiteral("version")).toInt(), TunnelProtocol::version);

    struct Case {
        const char *name;
        QByteArray line;
        QJsonValue id;
        int code;
    };
    // The line ends stand in ordinary literals next to the raw ones, where a backslash and n would
    // be two plain characters. An id that was read is returned with the error, as 5 and "m" show;
    // one that is missing or not accepted comes back as null. The id 18446744073709551617 is 2^64
    // + 1 and would turn into 1 if it were cut to 64 bits.
    const Case cases[] = {
        { "not JSON", "not json\n", QJsonValue::Null, 10 },
        { "no id",
            R"({"op":"list"})"
            "\n",
            QJsonValue::Null, 10 },
        { "array", "[1,2]\n", QJsonValue::Null, 10 },
        { "oversized", QByteArray(TunnelProtocol::maxLineLength + 10, 'x') + '\n', QJsonValue::Null, 11 },
        { "unknown operation",
            R"({"id":5,"op":"fly"})"
            "\n",
            5, 12 },
        { "id beyond 64 bits",
            R"({"id":18446744073709551617,"op":"list"})"
            "\n",
            QJsonValue::Null, 10 },
        { "fractional id",
            R"({"id":1.5,"op":"list"})"
            "\n",
            QJsonValue::Null, 10 },
        { "message not base64",
            R"({"id":"m","op":"message","data":"***"})"
            "\n",
            "m", 10 },
    };
    // All cases share one connection and each must get exactly one reply. A dropped connection or
    // a second reply would put the cases after it out of step.
    for (const Case &c : cases) {
        raw.write(c.line);
        const QJsonObject reply = QCoro::waitFor(readReply(raw));
        EXPECT_EQ(reply.value(QStringLiteral("id")), c.id) << c.name;
        EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool()) << c.name;
        EXPECT_EQ(codeOf(reply), c.code) << c.name;
    }
    // The largest 64-bit id comes back exactly as it was written.
    raw.write(R"({"id":9223372036854775807,"op":"status"})"
              "\n");
    QDeadlineTimer deadline(5000);
    while (!raw.canReadLine() && !deadline.hasExpired())
        QCoro::waitFor(qCoro(raw).waitForReadyRead(200));
    // Compared as text, since parsing here could hide a loss. The id is 2^63 - 1, which a double
    // cannot hold: it would come back as 9223372036854775808.
    EXPECT_TRUE(raw.readLine().contains(R"("id":9223372036854775807)"));

    // An oversized line that arrives in pieces is refused once and its rest skipped.
    raw.write(QByteArray(TunnelProtocol::maxLineLength / 2, 'y'));
    raw.write(QByteArray(TunnelProtocol::maxLineLength, 'y'));
    // The line is already one and a half times the limit before its end arrives. This write brings
    // its last 100 bytes and, right behind the line break, a proper request.
    raw.write(QByteArray(100, 'y')
        + "\n"
          R"({"id":7,"op":"list"})"
          "\n");
    // If the tail were not skipped, its 100 bytes would be taken for a line of their own and a
    // second error would arrive before the reply to id 7.
    EXPECT_EQ(codeOf(QCoro::waitFor(readReply(raw))), 11);
    const QJsonObject after = QCoro::waitFor(readReply(raw));
    EXPECT_EQ(after.value(QStringLiteral("id")).toInt(), 7);
    EXPECT_TRUE(after.value(QStringLiteral("ok")).toBool());
    // The fixture's own client, on another connection, is still served as well.
    EXPECT_TRUE(call(QStringLiteral("list")).value(QStringLiteral("ok")).toBool());
}

TEST_F(ServiceFixture, StatusMessageCarriesTheEngineFiguresAndNoKey)
{
    EXPECT_EQ(message(TunnelProtocol::statusMessage), "engine=down\n");
    QFile figures(path(QStringLiteral("pelnotest0.get")));
    ASSERT_TRUE(figures.open(QIODevice::WriteOnly));
    // The two key lines are there to be filtered out: they must be missing from the status below,
    // while the other figures pass through in their order.
    figures.write("public_key=" + QByteArray(64, 'b') + "\npreshared_key=" + QByteArray(64, 'c')
        + "\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\nrx_bytes=0\ntx_bytes=148\n");
    figures.close();
    ASSERT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    // With a handshake time of 0 and nothing received there is no "answered" line, although 148
    // bytes were sent. Sending alone does not show that the server is there.
    EXPECT_EQ(message(TunnelProtocol::statusMessage),
        "engine=up\nengine_name=wireguard-go\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\n"
        "rx_bytes=0\ntx_bytes=148\n");

    ASSERT_TRUE(figures.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Rewritten while the tunnel runs: the figures are fetched anew for each status message. Now
    // there is a handshake and 92 bytes received, so "answered=1" is added.
    figures.write(
        "persistent_keepalive_interval=25\nlast_handshake_time_sec=1766232000\nrx_bytes=92\ntx_bytes=148\n");
    figures.close();
    EXPECT_EQ(message(TunnelProtocol::statusMessage),
        "engine=up\nengine_name=wireguard-go\npersistent_keepalive_interval=25\n"
        "last_handshake_time_sec=1766232000\nrx_bytes=92\ntx_bytes=148\n"
        "answered=1\n");
}

TEST_F(ServiceFixture, DiagnosticsLogListsTheChangesButNoKey)
{
    ASSERT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    call(QStringLiteral("stop"));
    const QByteArray log = message(TunnelProtocol::logMessage);
    EXPECT_TRUE(log.contains("[#] ip -4 address add 10.8.0.2/32 dev pelnotest0\n")) << log.constData();
    EXPECT_TRUE(log.contains("[#] ip -4 rule delete not fwmark 51820 table 51820 priority 32762\n"))
        << log.constData();
    // Each secret is looked for in both forms it can take: base64 as in the configuration text,
    // and hex as the engine's protocol writes it.
    for (const QString &key : { clientPrivateKey, presharedKey }) {
        EXPECT_FALSE(log.contains(key.toLatin1()));
        EXPECT_FALSE(log.contains(QByteArray::fromBase64(key.toLatin1()).toHex()));
    }
}

TEST_F(ServiceFixture, ForgetDropsTheProfileThatAStartWithoutSecretUses)
{
    const QString identifier = saveConfiguration();
    ASSERT_TRUE(start(identifier, fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    call(QStringLiteral("stop"));
    // No options are passed, so this start succeeds only with the profile kept from the earlier
    // one.
    const QJsonObject again = call(QStringLiteral("start"), { { QStringLiteral("identifier"), identifier } });
    EXPECT_TRUE(again.value(QStringLiteral("ok")).toBool());
    call(QStringLiteral("stop"));

    EXPECT_EQ(message(TunnelProtocol::forgetMessage), QByteArray());
    // Code 30 and not 20: the configuration itself is still known, and only its secret is gone.
    EXPECT_EQ(codeOf(call(QStringLiteral("start"), { { QStringLiteral("identifier"), identifier } })), 30);
}

TEST_F(ServiceFixture, ConfigurationsAreKeptInRootOnlyFiles)
{
    const QString kept = saveConfiguration();
    const QString removed = saveConfiguration();
    EXPECT_TRUE(call(QStringLiteral("remove"), { { QStringLiteral("identifier"), removed } })
                    .value(QStringLiteral("ok"))
                    .toBool());
    // Removing it a second time gives the code for an unknown identifier, which proves that the
    // first removal took effect.
    EXPECT_EQ(codeOf(call(QStringLiteral("remove"), { { QStringLiteral("identifier"), removed } })), 20);
    ASSERT_TRUE(start(kept, fullTunnelConfig()).value(QStringLiteral("ok")).toBool());

    startService(); // a new service reads what the old one kept (and took its tunnel down)
    const QJsonArray list = call(QStringLiteral("list")).value(QStringLiteral("configurations")).toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("identifier")).toString(), kept);
    EXPECT_EQ(modeOf(settings.tunnel.stateDir), 0700);
    const auto files = QDir(settings.tunnel.stateDir).entryInfoList(QDir::Files);
    // The loop below would pass without checking anything if the folder were empty.
    ASSERT_FALSE(files.isEmpty());
    for (const QFileInfo &file : files)
        EXPECT_EQ(modeOf(file.filePath()), 0600) << qPrintable(file.fileName());
}

TEST_F(ServiceFixture, AnEngineThatDiesEndsTheTunnelWithAnError)
{
    ASSERT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    const qint64 pid = readFile(QStringLiteral("pelnotest0.pid")).toLongLong();
    // The number is 0 if the file is missing or unreadable, and kill() with 0 would signal the
    // whole process group, this test included.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    // No request brings this end about, so the pushed event is what tells the test that the
    // service has noticed and finished cleaning up.
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty() && statusOf(events.last()) == u"disconnected"; }));
    EXPECT_EQ(codeOf(call(QStringLiteral("lastError"))), 42);
    // The rules do not go with the interface. Left behind, they would keep steering traffic after
    // the engine's death, so they must be deleted here too.
    EXPECT_TRUE(
        ipCommands().contains(QStringLiteral("-4 rule delete not fwmark 51820 table 51820 priority 32762")));
    EXPECT_EQ(readFile(QStringLiteral("resolv.conf")), "nameserver 192.0.2.53\n");
}

TEST_F(ServiceFixture, KernelWireGuardIsConfiguredThroughWgWithKeysOnStandardInput)
{
    // Makes the fake ip accept the wireguard link, so the service has a kernel interface and needs
    // no engine process.
    qputenv("FAKE_IP_KERNEL", "1");
    settings.tunnel.wg = path(QStringLiteral("wg"));
    startService();
    ASSERT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(ipCommands().first(), QStringLiteral("link add pelnotest0 type wireguard"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("pelnotest0.sock"))));
    // The configuration goes in on standard input, which keeps the keys out of the argument list,
    // where other users of the machine could read them.
    const QStringList wg = lines(QStringLiteral("wg.log"));
    for (const char *line :
        { "setconf pelnotest0 /dev/stdin", "PrivateKey = (key)", "PresharedKey = (key)", "FwMark = 51820",
            "Endpoint = 127.0.0.1:51820", "PersistentKeepalive = 25", "AllowedIPs = 0.0.0.0/0,10.9.0.0/16" })
        EXPECT_TRUE(wg.contains(QString::fromLatin1(line))) << line;

    EXPECT_EQ(message(TunnelProtocol::statusMessage),
        "engine=up\nengine_name=kernel\nlast_handshake_time_sec=1766232000\nrx_bytes=92\n"
        "tx_bytes=148\npersistent_keepalive_interval=25\nanswered=1\n");
    call(QStringLiteral("stop"));
    // No engine process takes this interface away when it ends, so the stop has to delete it
    // itself.
    EXPECT_EQ(ipCommands().last(), QStringLiteral("link delete dev pelnotest0"));
}

TEST_F(ServiceFixture, SystemdResolvedGetsTheDnsServersWhenPresent)
{
    // Giving the service this program makes it hand over the DNS servers for the one interface.
    // The domain "~." sends lookups for all names to that link, and "revert" takes both settings
    // back.
    settings.tunnel.resolvectl = path(QStringLiteral("resolvectl"));
    startService();
    ASSERT_TRUE(start(saveConfiguration(), fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(lines(QStringLiteral("resolvectl.log")),
        (QStringList { "dns pelnotest0 10.8.0.1", "domain pelnotest0 ~." }));
    call(QStringLiteral("stop"));
    EXPECT_EQ(lines(QStringLiteral("resolvectl.log")).last(), QStringLiteral("revert pelnotest0"));
    EXPECT_EQ(readFile(QStringLiteral("resolv.conf")), "nameserver 192.0.2.53\n");
}

TEST_F(ServiceFixture, AStopWhileConnectingUndoesWhatWasAlreadyDone)
{
    // Holds the third command, so that the stop arrives while the start is still at work.
    qputenv("FAKE_IP_SLOW", "link set mtu*");
    const QString identifier = saveConfiguration();
    const QJsonObject options { { QStringLiteral("secret"), secret(fullTunnelConfig()) } };
    // The client is used directly and the task is not awaited yet, which leaves the test free to
    // send the stop before the start has replied.
    auto starting = client->call(QStringLiteral("start"),
        { { QStringLiteral("identifier"), identifier }, { QStringLiteral("options"), options } });
    ASSERT_TRUE(waitUntil([&] { return ipCommands().size() >= 3; })); // in the slow step
    EXPECT_TRUE(call(QStringLiteral("stop")).value(QStringLiteral("ok")).toBool());
    const auto started = QCoro::waitFor(starting);
    ASSERT_TRUE(started.has_value());
    // The interrupted start still gets its reply, with a code that tells a cancelled start from a
    // failed one.
    EXPECT_EQ(codeOf(*started), 44);

    QStringList statuses;
    for (const QJsonObject &event : events)
        statuses << statusOf(event);
    // No "connected" in between: once stopped, the start must not go on to announce success.
    EXPECT_EQ(statuses, (QStringList { "connecting", "disconnecting", "disconnected" }));
    // The slow command is the last one. No rule had been added, so there is nothing for ip to
    // delete, and the routes that would come next are not tried.
    EXPECT_EQ(ipCommands(),
        (QStringList { "link add pelnotest0 type wireguard", "-4 address add 10.8.0.2/32 dev pelnotest0",
            "link set mtu 1420 up dev pelnotest0" }));
    EXPECT_TRUE(call(QStringLiteral("lastError")).value(QStringLiteral("error")).isNull());
}

TEST_F(ServiceFixture, ASecondStartOfTheSameUserReplacesItsTunnel)
{
    const QString first = saveConfiguration();
    const QString second = saveConfiguration();
    ASSERT_TRUE(start(first, fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    const QStringList up = ipCommands();
    ASSERT_TRUE(start(second, fullTunnelConfig()).value(QStringLiteral("ok")).toBool());
    const QStringList undo = undoOf(up);
    // The undo must be complete before the second start issues its first command, because both
    // tunnels use the same interface name and routing table.
    EXPECT_EQ(ipCommands().mid(up.size(), undo.size()), undo);
    EXPECT_EQ(ipCommands().mid(up.size() + undo.size()), up); // then the second comes up the same way
    EXPECT_EQ(call(QStringLiteral("status")).value(QStringLiteral("identifier")).toString(), second);

    // Removing the running tunnel's configuration stops the tunnel.
    EXPECT_TRUE(call(QStringLiteral("remove"), { { QStringLiteral("identifier"), second } })
                    .value(QStringLiteral("ok"))
                    .toBool());
    EXPECT_EQ(statusOf(call(QStringLiteral("status"))), QStringLiteral("disconnected"));
}

TEST_F(ServiceFixture, AmneziaSettingsGoToTheAmneziaEngine)
{
    // Only the userspace engine is offered here; the tests further down add the layer and the
    // kernel tool and check which one is chosen.
    settings.tunnel.amneziawgGo = QStringLiteral(FAKE_ENGINE_PATH);
    startService();
    // The DNS line belongs to the interface section, so text put in front of it lands in that
    // section as well. The names are written in lower case when they reach the engine.
    const QString config
        = QString(fullTunnelConfig())
              .replace("DNS =", "Jc = 4\nJmin = 40\nJmax = 70\nH1 = 12345\nI1 = <b 0xf6ab>\nDNS =");
    ASSERT_TRUE(start(saveConfiguration(), config).value(QStringLiteral("ok")).toBool());
    // No kernel interface is tried: the kernel speaks plain WireGuard only.
    EXPECT_FALSE(ipCommands().contains(QStringLiteral("link add pelnotest0 type wireguard")));
    const QStringList uapi = lines(QStringLiteral("uapi.log"));
    for (const char *line : { "jc=4", "jmin=40", "h1=12345", "i1=<b 0xf6ab>" })
        EXPECT_TRUE(uapi.contains(QString::fromLatin1(line))) << line;
    EXPECT_TRUE(message(TunnelProtocol::statusMessage).contains("\nengine_name=amneziawg-go\n"));
}

namespace {

// What `wg pubkey` makes of clientPrivateKey.
const QString clientPublicKey = QStringLiteral("pAVuHTyRqKFgMqsxu6eF6aCWkrqTMajiNu6el6yNUGU=");

} // namespace

// Adds only a way to write AmneziaWG parameters into the full tunnel's configuration. Each test
// chooses which engines and tools are present and restarts the service with them.
class AmneziaService : public ServiceFixture {
protected:
    // The parameters must end with a line break, as they are put straight in front of the DNS
    // line.
    static QString amneziaConfig(const QString &parameters)
    {
        return QString(fullTunnelConfig()).replace("DNS =", parameters + "DNS =");
    }
};

TEST_F(AmneziaService, WithoutAnAmneziaEngineOurLayerCarriesTheTunnelInFrontOfWireGuard)
{
    settings.tunnel.awgLayer = path(QStringLiteral("pelno-awg"));
    startService();
    const QString parameters
        = QStringLiteral("MTU = 1380\nJc = 4\nJmin = 40\nJmax = 70\nH1 = 12345\nI1 = <b 0xf6ab>\n");
    ASSERT_TRUE(start(saveConfiguration(), amneziaConfig(parameters)).value(QStringLiteral("ok")).toBool());
    // Public keys, the MTU (it sizes the layer's buffers) and parameters only; marked like the engine of a
    // full tunnel.
    EXPECT_EQ(lines(QStringLiteral("awg.log")),
        (QStringList { "role = client", "engine = 127.0.0.1:0", "network = 127.0.0.1:51820", "fwmark = 51820",
            "engine-key = " + clientPublicKey, "peer-key = " + serverPublicKey, "mtu = 1380", "jc = 4",
            "jmin = 40", "jmax = 70", "h1 = 12345", "i1 = <b 0xf6ab>", "end" }));
    // The engine sends to the layer and knows nothing of AmneziaWG.
    const QStringList uapi = lines(QStringLiteral("uapi.log"));
    // The layer was asked to listen on port 0, which leaves the choice of the port to it, so the
    // service must pass on the port the layer reports, here 47001.
    EXPECT_TRUE(uapi.contains(QStringLiteral("endpoint=127.0.0.1:47001"))) << qPrintable(uapi.join(u'\n'));
    EXPECT_TRUE(uapi.contains(QStringLiteral("fwmark=51820")));
    for (const QString &line : uapi)
        EXPECT_FALSE(line.startsWith(u"jc=") || line.startsWith(u"h1=") || line.startsWith(u"i1="))
            << qPrintable(line);
    EXPECT_FALSE(ipCommands().contains(QStringLiteral("link add pelnotest0 type amneziawg")));

    const QList<QByteArray> status = message(TunnelProtocol::statusMessage).split('\n');
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status[0], "engine=up");
    for (const char *line :
        { "engine_name=pelno-awg+wireguard-go", "awg_in=5", "awg_out=7", "awg_dropped=2" })
        EXPECT_TRUE(status.contains(line)) << line;
    const QByteArray log = message(TunnelProtocol::logMessage);
    EXPECT_TRUE(log.contains("engine for AmneziaWG 1.5: pelno-awg+wireguard-go")) << log.constData();

    const qint64 layerPid = readFile(QStringLiteral("awg.log.pid")).trimmed().toLongLong();
    ASSERT_GT(layerPid, 0);
    EXPECT_TRUE(call(QStringLiteral("stop")).value(QStringLiteral("ok")).toBool());
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but has
    // not been reaped still counts as existing, so this also waits for the service to collect it.
    EXPECT_TRUE(waitUntil([&] { return kill(pid_t(layerPid), 0) != 0; })) << "the layer outlived its tunnel";

    // A tunnel of chosen networks without the kill switch: the layer's socket is not marked.
    QFile::remove(path(QStringLiteral("awg.log")));
    const QString split = QString(amneziaConfig(parameters)).replace("0.0.0.0/0, ", "");
    ASSERT_TRUE(start(saveConfiguration(), split).value(QStringLiteral("ok")).toBool());
    // The log was removed before this start, so a mark line from the first tunnel cannot be
    // mistaken for one of this tunnel.
    EXPECT_FALSE(lines(QStringLiteral("awg.log")).contains(QStringLiteral("fwmark = 51820")));
    EXPECT_TRUE(lines(QStringLiteral("awg.log")).contains(QStringLiteral("network = 127.0.0.1:51820")));
}

TEST_F(AmneziaService, TheLayersDeathEndsTheTunnelWithAnError)
{
    settings.tunnel.awgLayer = path(QStringLiteral("pelno-awg"));
    startService();
    ASSERT_TRUE(start(saveConfiguration(), amneziaConfig(QStringLiteral("Jc = 4\nH1 = 12345\n")))
                    .value(QStringLiteral("ok"))
                    .toBool());
    const qint64 layerPid = readFile(QStringLiteral("awg.log.pid")).trimmed().toLongLong();
    ASSERT_GT(layerPid, 0);
    ASSERT_EQ(kill(pid_t(layerPid), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty() && statusOf(events.last()) == u"disconnected"; }));
    EXPECT_EQ(codeOf(call(QStringLiteral("lastError"))), 42);
    EXPECT_TRUE(message(TunnelProtocol::logMessage).contains("[!] pelno-awg was killed"));
    EXPECT_TRUE(
        ipCommands().contains(QStringLiteral("-4 rule delete not fwmark 51820 table 51820 priority 32762")));
    // The engine went with it.
    const qint64 enginePid = readFile(QStringLiteral("pelnotest0.pid")).toLongLong();
    // If the pid file were missing the number would be 0, for which kill() succeeds, so the wait
    // would run out and the test would fail rather than pass by accident.
    EXPECT_TRUE(waitUntil([&] { return kill(pid_t(enginePid), 0) != 0; }));
}

TEST_F(AmneziaService, ALayerThatRefusesASettingFailsTheStartWithItsReason)
{
    qputenv("FAKE_AWG_REFUSE", "1");
    settings.tunnel.awgLayer = path(QStringLiteral("pelno-awg"));
    startService();
    const QJsonObject reply = start(saveConfiguration(), amneziaConfig(QStringLiteral("H1 = 12345\n")));
    // The same code as for a failed ip command: both are steps of the setup that did not succeed,
    // told apart by the description.
    EXPECT_EQ(codeOf(reply), 40);
    EXPECT_TRUE(errorOf(reply).value(QStringLiteral("description")).toString().contains("bad setting h1"))
        << qPrintable(errorOf(reply).value(QStringLiteral("description")).toString());
    // Refused before any interface was made.
    EXPECT_TRUE(ipCommands().isEmpty()) << qPrintable(ipCommands().join(u'\n'));
    // The engine was not launched either. The layer has to accept its settings before anything
    // that depends on it is made.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("pelnotest0.sock"))));
}

// What our layer does not speak still needs an installed AmneziaWG engine.
TEST_F(AmneziaService, WhatTheLayerCannotCarryNeedsAnInstalledEngine)
{
    settings.tunnel.awgLayer = path(QStringLiteral("pelno-awg"));
    startService();
    // The second peer has an address of its own, while the layer is given a single network address
    // to send to. The client's public key serves here merely as another well-formed key.
    const QString twoServers = amneziaConfig(QStringLiteral("Jc = 4\n"))
        + QStringLiteral("[Peer]\nPublicKey = %1\nEndpoint = 127.0.0.2:51820\nAllowedIPs = 10.10.0.0/16\n")
              .arg(clientPublicKey);
    const struct {
        const char *name;
        QString config;
    } cases[] = {
        { "a parameter of version 3", amneziaConfig(QStringLiteral("Jc = 4\nRekeyAfterTime = 120\n")) },
        { "only parameters of version 3", amneziaConfig(QStringLiteral("HeaderProtectionKey = abc\n")) },
        { "J1", amneziaConfig(QStringLiteral("Jc = 4\nJ1 = <b 0x01>\n")) },
        { "two endpoints", twoServers },
    };
    const QString identifier = saveConfiguration();
    for (const auto &c : cases) {
        EXPECT_EQ(codeOf(start(identifier, c.config)), 36) << c.name;
        // The missing log shows that the layer was not even launched: the choice is made from the
        // configuration, not from a failed attempt.
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("awg.log")))) << c.name;
    }
}

TEST_F(AmneziaService, TheAmneziawgKernelInterfaceIsPreferredWithItsTool)
{
    // Every way to carry AmneziaWG is offered at once, the kernel interface, the userspace engine
    // and the layer, so the result shows which one wins.
    qputenv("FAKE_IP_AMNEZIA", "1");
    settings.tunnel.awg = path(QStringLiteral("awg"));
    settings.tunnel.awgLayer = path(QStringLiteral("pelno-awg"));
    settings.tunnel.amneziawgGo = QStringLiteral(FAKE_ENGINE_PATH);
    startService();
    ASSERT_TRUE(start(saveConfiguration(), amneziaConfig(QStringLiteral("Jc = 4\nS1 = 15\nH1 = 12345\n")))
                    .value(QStringLiteral("ok"))
                    .toBool());
    EXPECT_EQ(ipCommands().first(), QStringLiteral("link add pelnotest0 type amneziawg"));
    // The fake awg writes to the same log as the fake wg. The parameters keep their configuration
    // spelling, "Jc = 4", where the userspace engine gets "jc=4".
    const QStringList awg = lines(QStringLiteral("wg.log"));
    for (const char *line : { "setconf pelnotest0 /dev/stdin", "PrivateKey = (key)", "FwMark = 51820",
             "Jc = 4", "S1 = 15", "H1 = 12345" })
        EXPECT_TRUE(awg.contains(QString::fromLatin1(line))) << line;
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("awg.log"))))
        << "no layer in front of an AmneziaWG engine";
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("pelnotest0.sock"))));
    EXPECT_TRUE(message(TunnelProtocol::statusMessage).contains("\nengine_name=amneziawg-kernel\n"));
}

TEST_F(ServiceFixture, AnIPv6FullTunnelGetsItsOwnTableAndRules)
{
    const QString config
        = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = fd00::2/128\nMTU = 1380\n"
                         "[Peer]\nPublicKey = %2\nEndpoint = [::1]:51820\nAllowedIPs = ::/0\n")
              .arg(clientPrivateKey, serverPublicKey);
    ASSERT_TRUE(start(saveConfiguration(), config).value(QStringLiteral("ok")).toBool());
    // The table and the priorities are those of IPv4, but each command carries -6 and no IPv4 rule
    // is added, since the configuration has no IPv4 network.
    EXPECT_EQ(ipCommands(),
        (QStringList { "link add pelnotest0 type wireguard", "-6 address add fd00::2/128 dev pelnotest0",
            "link set mtu 1380 up dev pelnotest0", "-6 route add ::/0 dev pelnotest0 table 51820",
            "-6 rule add not fwmark 51820 table 51820 priority 32762",
            "-6 rule add table main suppress_prefixlength 0 priority 32761" }));
    EXPECT_TRUE(lines(QStringLiteral("uapi.log")).contains(QStringLiteral("endpoint=[::1]:51820")));
    // Without DNS servers resolv.conf stays as it is; the IPv4 reverse-path setting too.
    EXPECT_EQ(readFile(QStringLiteral("resolv.conf")), "nameserver 192.0.2.53\n");
    EXPECT_EQ(readFile(QStringLiteral("sys/net/ipv4/conf/all/src_valid_mark")), "0\n");
}

TEST_F(ServiceFixture, AFailingWgDoesNotCarryTheKeyIntoTheError)
{
    qputenv("FAKE_IP_KERNEL", "1");
    qputenv("FAKE_WG_FAIL", "1");
    settings.tunnel.wg = path(QStringLiteral("wg"));
    startService();
    const QJsonObject reply = start(saveConfiguration(), fullTunnelConfig());
    // Unlike a failed ip, whose output is quoted, wg is reported by its exit code alone, because
    // its complaint can repeat a line of the configuration and with it a key.
    EXPECT_EQ(errorOf(reply).value(QStringLiteral("description")).toString(),
        QStringLiteral("Could not set up the tunnel: wg setconf pelnotest0 /dev/stdin: exit code 1"));
    // The interface had already been made when wg failed, so it must be deleted again.
    EXPECT_EQ(ipCommands().last(), QStringLiteral("link delete dev pelnotest0"));
}

TEST_F(ServiceFixture, AnEngineThatDoesNotComeUpFailsTheStartCleanly)
{
    // A program that exits at once and opens no socket, so the interface cannot come up. The code
    // is 43, apart from 42 for an engine that dies later.
    settings.tunnel.wireguardGo = QStringLiteral("/bin/false");
    startService();
    const QJsonObject reply = start(saveConfiguration(), fullTunnelConfig());
    EXPECT_EQ(codeOf(reply), 43);
    // The one attempt at a kernel interface did not succeed, so nothing was changed and no undo
    // follows.
    EXPECT_EQ(ipCommands(), QStringList { "link add pelnotest0 type wireguard" });
    EXPECT_EQ(statusOf(call(QStringLiteral("status"))), QStringLiteral("disconnected"));
}

TEST_F(ServiceFixture, ATunnelTakesAtMostItsBoundOfNetworks)
{
    const QString identifier = saveConfiguration();
    QStringList networks;
    for (int i = 0; i < 1025; ++i)
        networks << QStringLiteral("10.%1.%2.0/24").arg(100 + i / 256).arg(i % 256);
    const QString full = fullTunnelConfig();
    const QString many = QString(full).replace("0.0.0.0/0, 10.9.0.0/16", networks.join(", "));
    const QJsonObject refused = start(identifier, many);
    EXPECT_EQ(codeOf(refused), 61);
    EXPECT_EQ(refused.value("error").toObject().value("description").toString(),
        "Too many networks for one tunnel: the tunnel service takes at most 1,024 (the tunnel's addresses, "
        "exclusions and domain addresses together).");
    // The configuration's two allowed networks and 1,023 exclusions make 1,025, one over the
    // bound, though neither list is too long by itself.
    EXPECT_EQ(codeOf(start(identifier, full, networks.mid(0, 1023))), 61) << "exclusions count too";
    EXPECT_TRUE(ipCommands().isEmpty());

    // Up to the bound it runs; a network more for it is refused with the same code.
    const QString two = QString(full).replace("0.0.0.0/0, 10.9.0.0/16", "10.9.0.0/16, 10.10.0.0/16");
    // Two allowed networks and 1,021 exclusions make 1,023. The first added route brings the count
    // to 1,024 and is accepted, the second would make 1,025.
    ASSERT_TRUE(start(identifier, two, networks.mid(0, 1021)).value("ok").toBool());
    // Goes through call() rather than message() because the test needs the whole reply, with its
    // error code, and not just the data.
    const auto routes = [&](const QByteArray &lines) {
        return call("message",
            { { "data", QString::fromLatin1((TunnelProtocol::routesMessage + lines).toBase64()) } });
    };
    const QJsonObject added = routes("10.11.0.0/16\n");
    EXPECT_TRUE(added.value("ok").toBool());
    EXPECT_EQ(QByteArray::fromBase64(added.value("data").toString().toLatin1()), "ok\n");
    EXPECT_EQ(codeOf(routes("10.12.0.0/16\n")), 61);
    // A refused route must not bring down the tunnel that is already running.
    EXPECT_EQ(statusOf(call("status")), "connected");
}

// The endpoint names remembered for a tunnel brought back under the kill
// switch: only those of tunnels that came up, a few per user, newest first.
TEST_F(ServiceFixture, OnlyEndpointNamesOfTunnelsThatCameUpAreRememberedAFewPerUser)
{
    const QString identifier = saveConfiguration();
    const auto withHost = [](const QString &host) {
        return QString(fullTunnelConfig()).replace("127.0.0.1:51820", host + ":51820");
    };
    qputenv("FAKE_IP_FAIL", "-4 route add 10.9.0.0/16*");
    // The engine's address is settled before this route is added, so the name was already in use
    // when the start failed and still must not be stored.
    EXPECT_EQ(codeOf(start(identifier, withHost("localhost"))), 40);
    // The variable stays set for the process, so without this the starts below would fail at the
    // same route.
    qunsetenv("FAKE_IP_FAIL");
    EXPECT_FALSE(readFile("state/endpoints").contains("localhost"))
        << readFile("state/endpoints").constData();

    // Names that resolve alike without a network: the hosts file is read without regard to case.
    const QStringList names { "localhost", "LOCALHOST", "Localhost", "localHost", "LocalHost" };
    for (const QString &name : names) {
        ASSERT_TRUE(start(identifier, withHost(name)).value("ok").toBool()) << qPrintable(name);
        call("stop");
    }
    // The file holds one object with the user's number as key and a list of entries as value. The
    // service runs inside this process, so the user is the one the test runs as.
    QStringList remembered;
    const QJsonObject file = QJsonDocument::fromJson(readFile("state/endpoints")).object();
    for (const QJsonValue entry : file.value(QString::number(geteuid())).toArray())
        remembered << entry.toObject().value("host").toString();
    // Five tunnels came up and four names are left: the oldest, "localhost", was pushed out. Names
    // that differ only in case count as different entries, otherwise the list would be shorter.
    EXPECT_EQ(remembered, (QStringList { "LocalHost", "localHost", "Localhost", "LOCALHOST" }));
    EXPECT_EQ(file.size(), 1) << "one user's entries";
}
