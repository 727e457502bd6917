/*
 * Runs the built pelnoctl as a child process and checks its exit status, its printed text and what
 * it leaves in the store. Each test starts with an empty temporary home from the fixture, and
 * since a command is a process of its own, state passes to the next one through the files in that
 * home. The order of calls within a test therefore matters: later expectations build on what
 * earlier commands stored. Until the last test starts a real service, the socket path leads to
 * nothing, so commands meet an absent tunnel service.
 */
#include "cli/pelnoctl_support.h"
#include "support/test_files.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <unistd.h>

namespace {

// Shared by all the configs here, so a test can search output and files for this exact text to see
// whether the key got out.
const QString privateKey = QStringLiteral("yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");

// A different endpoint is enough to make a different server, while the same endpoint gives the
// same text and so a duplicate. The text ends with a line break, so a caller can append a further
// line to the peer section.
QString config(const QString &endpoint)
{
    return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.9.0.2/32\n\n[Peer]\n"
                          "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = %2\n"
                          "AllowedIPs = 0.0.0.0/0\n")
        .arg(privateKey, endpoint);
}

using Pelnoctl = PelnoctlHome;

TEST_F(Pelnoctl, AddListSelectRenameAndRemoveOwnServers)
{
    EXPECT_EQ(ru({ "list" }).out, QStringLiteral("Серверов нет.\n"));

    // The name is taken from the file: office.conf becomes "office". A config given as the
    // argument itself has no file name and gets the default name, seen in the second row below.
    const Ran fromFile = ru({ "add", file("office.conf", config("198.51.100.1:51820")) });
    ASSERT_EQ(fromFile.status, 0) << qPrintable(fromFile.err);
    EXPECT_TRUE(fromFile.out.startsWith(QStringLiteral("Выбран сервер: office\tlocal:")));
    ASSERT_EQ(ru({ "add", config("198.51.100.2:51820") }).status, 0);
    // Already stored is no failure: the server is there, the selection stays.
    const QStringList before = rows(true);
    const Ran again = ru({ "add", config("198.51.100.2:51820") });
    EXPECT_EQ(again.status, 0) << qPrintable(again.err);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("Этот профиль уже добавлен.\n")))
        << qPrintable(again.out);
    EXPECT_EQ(rows(true), before);
    // The refusal must also store nothing; the line count below would be 4 otherwise.
    const Ran refused = ru({ "add", config("198.51.100.3:51820") + "PostUp = id\n" });
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
        QStringLiteral("Команды PreUp, PostUp, PreDown и PostDown в конфиге не поддерживаются.\n"));

    const Ran list = ru({ "list" });
    ASSERT_EQ(list.status, 0);
    // Empty parts are skipped because the output ends with a line break. That leaves 3 lines: the
    // group heading and the two servers.
    const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << qPrintable(list.out);
    EXPECT_EQ(lines[0], QStringLiteral("== Свои серверы\tlocal"));
    // Dropping field 0 removes the selection mark and the id, which the test can't know
    // beforehand.
    EXPECT_EQ(lines[2].section(u'\t', 1), QStringLiteral("🌐\tМой сервер\tWireGuard\tдоступен"));
    // Taken once and used to the end of the test: ids[0] is office, ids[1] the server added after
    // it.
    const QStringList ids = rows();
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(rows(true), QStringList { ids[1] }); // the last added is selected

    // Selecting while disconnected only stores the choice.
    const Ran select = ru({ "select", ids[0] });
    EXPECT_EQ(select.status, 0) << qPrintable(select.err);
    EXPECT_EQ(rows(true), QStringList { ids[0] });
    const Ran unknown = ru({ "select", "local:NOPE" });
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, QStringLiteral("Нет сервера с id local:NOPE.\n"));
    EXPECT_EQ(rows(true), QStringList { ids[0] });

    // The spaces around the name are trimmed. The tabs in the next check are part of the pattern,
    // so an untrimmed name would not match.
    EXPECT_EQ(ru({ "rename", ids[1], "  Дача  " }).status, 0);
    EXPECT_TRUE(ru({ "list" }).out.contains(QStringLiteral("\tДача\t")));
    EXPECT_EQ(
        ru({ "rename", "sub:X:1", "Дача" }).err, QStringLiteral("Переименовать можно только свой сервер.\n"));

    // ids[0] is the selected row at this point, so its removal forces the selection to move.
    EXPECT_EQ(ru({ "remove", ids[0] }).status, 0);
    EXPECT_EQ(rows(), QStringList { ids[1] });
    EXPECT_EQ(rows(true), QStringList { ids[1] }); // the selection moved to a remaining row
    EXPECT_EQ(ru({ "remove", ids[0] }).status, 1);

    // The private key stays in the keychain item: nothing printed, no other file holds it.
    EXPECT_FALSE(list.out.contains(privateKey));
    QDirIterator it(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The keychain items and the office.conf written by this test hold the key by design.
        if (path.endsWith(u".item") || path.endsWith(u".conf")) continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(privateKey.toLatin1())) << qPrintable(path);
    }
}

TEST_F(Pelnoctl, AddReadsStandardInputAndSeveralFilesWithOneSummary)
{
    // The timeout is the default value, spelled out only because the input is the argument after
    // it.
    const Ran piped = ru({ "add", "-" }, 60000, config("198.51.100.7:51820").toUtf8());
    ASSERT_EQ(piped.status, 0) << qPrintable(piped.err);
    EXPECT_TRUE(piped.out.startsWith(QStringLiteral("Выбран сервер: Мой сервер\tlocal:")))
        << qPrintable(piped.out);
    EXPECT_EQ(rows().size(), 1);

    // With no input, start() still closes the write channel, so pelnoctl reads an immediate end of
    // input instead of waiting for more.
    const Ran empty = ru({ "add", "-" });
    EXPECT_EQ(empty.status, 1);
    EXPECT_FALSE(empty.err.isEmpty());
    EXPECT_EQ(rows().size(), 1);

    const QString office = file("office.conf", config("198.51.100.8:51820"));
    const QString home2 = file("home.conf", config("198.51.100.9:51820"));
    // Two files that both succeed give only a count, not the line about the selected server that a
    // single add prints.
    const Ran both = ru({ "add", office, home2 });
    EXPECT_EQ(both.status, 0) << qPrintable(both.err);
    EXPECT_EQ(both.out, QStringLiteral("Добавлено: 2.\n"));
    EXPECT_EQ(rows().size(), 3);

    // One of them stored already, one unreadable: the rest still land, and each refusal is named.
    const QString bad = file("bad.conf", QStringLiteral("[Interface]\nPostUp = id\n"));
    const QString fresh = file("fresh.conf", config("198.51.100.10:51820"));
    // A duplicate added alone exits with 0, but among several files it counts as refused: office
    // and bad make 2, fresh makes 1, and the status is 1. The rows go from 3 to 4.
    const Ran mixed = ru({ "add", office, bad, fresh });
    EXPECT_EQ(mixed.status, 1);
    EXPECT_TRUE(mixed.err.startsWith(
        QStringLiteral("Добавлено: 1, отклонено: 2.\noffice.conf: Этот профиль уже добавлен.\nbad.conf: ")))
        << qPrintable(mixed.err);
    EXPECT_EQ(rows().size(), 4);
}

TEST_F(Pelnoctl, AddReadsTheQrCodeOfAnImage)
{
    const QString png = home.filePath(QStringLiteral("office.png"));
    QProcess qrencode;
    // Given no text argument, qrencode reads it from standard input, so the write channel must be
    // closed before waiting for it to end.
    qrencode.start(
        QStringLiteral("qrencode"), { QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-o"), png });
    if (!qrencode.waitForStarted()) GTEST_SKIP() << "qrencode is not installed";
    qrencode.write(config("198.51.100.11:51820").toUtf8());
    qrencode.closeWriteChannel();
    ASSERT_TRUE(qrencode.waitForFinished());
    ASSERT_EQ(qrencode.exitCode(), 0);

    const Ran added = ru({ "add", png });
    ASSERT_EQ(added.status, 0) << qPrintable(added.err);
    EXPECT_TRUE(added.out.startsWith(QStringLiteral("Выбран сервер: office\tlocal:")))
        << qPrintable(added.out);

    // A picture without a code, and a file that only starts like one.
    const QString blank = home.filePath(QStringLiteral("blank.png"));
    QFile::copy(png, blank);
    QFile truncated(blank);
    // A PNG begins with an 8-byte signature and a 25-byte header chunk. Cutting at 40 bytes keeps
    // those 33, so the file still looks like an image but has no complete picture data.
    ASSERT_TRUE(truncated.resize(40));
    const Ran broken = ru({ "add", blank });
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, QStringLiteral("Не удалось прочитать изображение.\n"));
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(Pelnoctl, OptionsFollowTheOptionRule)
{
    const Ran shown = ru({ "options" });
    ASSERT_EQ(shown.status, 0);
    // The whole text is compared, so a changed default, order or title fails here.
    EXPECT_EQ(shown.out,
        QStringLiteral("auto-connect\toff\tАвтоподключение\nkill-switch\toff\tБлокировать интернет без VPN\n"
                       "custom-dns\toff\tСвои DNS-серверы\ndns\t1.1.1.1, 1.0.0.1\tDNS-серверы\n"
                       "split\toff\tВыключено\n"));

    // Both are switched on first, so that the split step can show it clears the kill switch and
    // leaves auto-connect alone.
    EXPECT_EQ(ru({ "options", "set", "kill-switch", "on" }).status, 0);
    EXPECT_EQ(ru({ "options", "set", "auto-connect", "on" }).status, 0);
    // Split tunnelling clears the kill switch, which then cannot be switched on.
    const Ran split = ru({ "options", "set", "split", "except" });
    ASSERT_EQ(split.status, 0);
    // "options set" prints the resulting list, so the effect on other options can be read from the
    // same run.
    EXPECT_TRUE(split.out.contains(QStringLiteral("kill-switch\toff\t")));
    EXPECT_TRUE(split.out.contains(QStringLiteral("auto-connect\ton\t")));
    const Ran blocked = ru({ "options", "set", "kill-switch", "on" });
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, QStringLiteral("Блокировка недоступна вместе с раздельным туннелированием.\n"));
    EXPECT_TRUE(ru({ "options" }).out.contains(QStringLiteral("kill-switch\toff\t")));

    const struct {
        QStringList args;
        int status;
        QString err;
    } cases[] = {
        { { "options", "set", "dns", "9.9.9.9 2620:fe::fe" }, 0, {} },
        { { "options", "set", "dns", "9.9.9.9, dns.example" }, 1, "Введите IP-адреса через запятую\n" },
        { { "options", "set", "custom-dns", "yes" }, 1, "Недопустимое значение: yes\n" },
        { { "options", "set", "split", "sometimes" }, 1, "Недопустимое значение: sometimes\n" },
        { { "options", "set", "colour", "green" }, 1, "Неизвестный параметр: colour\n" },
        { { "routes", "add", "https://Example.COM:8443/path?q" }, 0, {} },
        { { "routes", "add", "10.1.2.0/24" }, 0, {} },
        { { "routes", "add", "example.com" }, 0, {} }, // already there: stored once
        { { "routes", "add", "not a route" }, 1, "Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8.\n" },
        { { "routes", "remove", "10.1.2.0/24" }, 0, {} },
        { { "routes", "remove", "10.9.9.9" }, 1, "В списке нет записи 10.9.9.9.\n" },
    };
    for (const auto &c : cases) {
        const Ran ran = ru(c.args);
        EXPECT_EQ(ran.status, c.status) << qPrintable(c.args.join(u' '));
        EXPECT_EQ(ran.err, c.err) << qPrintable(c.args.join(u' '));
    }
    // One entry is left: the URL and the plain name were stored once, the network was removed, and
    // the refused text was never stored.
    EXPECT_EQ(ru({ "routes" }).out, QStringLiteral("example.com\n"));
    // The accepted value is kept as typed, with a space and no comma, and the refused one after it
    // did not replace it.
    EXPECT_TRUE(ru({ "options" }).out.contains(QStringLiteral("dns\t9.9.9.9 2620:fe::fe\t")));
}

TEST_F(Pelnoctl, TunnelCommandsSayWhenTheTunnelServiceIsAbsent)
{
    // With a server stored and selected, the failures below come from the absent service and not
    // from an empty list.
    ASSERT_EQ(ru({ "add", config("198.51.100.1:51820") }).status, 0);
    const Ran status = ru({ "status" });
    // The state still goes to standard output; only the exit status tells a script that the tunnel
    // is not up.
    EXPECT_EQ(status.status, 1);
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("Состояние: Отключено\nСервер: 🌐 Мой сервер\tlocal:")))
        << qPrintable(status.out);
    EXPECT_TRUE(status.out.contains(QStringLiteral("\nСообщение: "))) << qPrintable(status.out);

    for (const char *command : { "connect", "disconnect", "log" }) {
        const Ran ran = pelnoctl({ "--lang", "en", command });
        EXPECT_EQ(ran.status, 1) << command;
        EXPECT_TRUE(ran.err.contains(QStringLiteral("pelno-tunneld"))) << command << qPrintable(ran.err);
        // How to start it.
        EXPECT_TRUE(ran.err.contains(QStringLiteral("sudo systemctl enable --now pelno-tunneld")))
            << command << qPrintable(ran.err);
        EXPECT_FALSE(ran.err.contains(privateKey)) << command;
    }
    // The store works without the service.
    EXPECT_EQ(ru({ "list" }).status, 0);
}

TEST_F(Pelnoctl, EveryCommandHasHelp)
{
    for (const char *command : { "status", "list", "add", "select", "connect", "disconnect", "refresh",
             "remove", "rename", "log", "erase", "options", "routes", "inspect" }) {
        const Ran ran = pelnoctl({ "--lang", "en", command, "--help" });
        EXPECT_EQ(ran.status, 0) << command;
        EXPECT_TRUE(ran.out.startsWith(QStringLiteral("Usage: pelnoctl [--lang ru|en] ") + command))
            << command;
        EXPECT_EQ(ran.out.count(u'\n'), 2) << command;
        // The line break and two spaces tie the name to the start of its own line, so a mention
        // inside another command's description does not count.
        EXPECT_TRUE(pelnoctl({ "--lang", "en", "help" }).out.contains(QStringLiteral("\n  ") + command))
            << command;
    }
    // Status 2 is for wrong usage, 1 for a command that was understood but failed.
    EXPECT_EQ(ru({ "connect", "a", "b" }).status, 2); // wrong arguments: the usage
}

TEST_F(Pelnoctl, EraseOnlyDeletesADamagedStore)
{
    const Ran notDamaged = ru({ "erase", "--yes" });
    EXPECT_EQ(notDamaged.status, 1);
    EXPECT_EQ(notDamaged.err, QStringLiteral("Сохранённые данные не повреждены: стирать нечего.\n"));
    // Creates the keychain item that the next steps damage.
    ASSERT_EQ(ru({ "add", config("198.51.100.1:51820") }).status, 0);

    QDirIterator it(home.filePath("data"), { "*.item" }, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QString item = it.next();
    {
        // The inner block closes the file, which flushes the write before the next pelnoctl
        // process reads it.
        QFile f(item);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ not json");
    }
    EXPECT_TRUE(ru({ "status" }).out.contains(QStringLiteral("Сохранённые данные повреждены.")));
    const Ran listed = ru({ "list" });
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err,
        QStringLiteral("Сохранённые данные повреждены. Команда «pelnoctl erase --yes» удалит их.\n"));
    EXPECT_EQ(ru({ "erase" }).status, 2); // only with --yes
    {
        QFile f(item);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("{ not json")); // untouched until confirmed
    }
    // After the erase the same home works again as an empty store, with no damage reported.
    const Ran erased = ru({ "erase", "--yes" });
    EXPECT_EQ(erased.status, 0) << qPrintable(erased.err);
    EXPECT_EQ(ru({ "list" }).out, QStringLiteral("Серверов нет.\n"));
}

} // namespace

// The tunnel service lets in root and the members of its socket's group; an
// account outside it is told what to ask for, not given a socket error.
TEST_F(Pelnoctl, AnAccountOutsideTheServicesGroupIsToldToAskForIt)
{
    // Root is needed for the change of owner and for setpriv to switch accounts.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the service and another account";
    const QString run = home.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(run));
    QProcess service;
    // The service's own output goes straight to the test's, where it helps explain a failure.
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    // Group daemon: nobody is not in it.
    service.start(QStringLiteral(TUNNELD_PATH),
        { "--socket", run + "/tunneld.sock", "--state", home.filePath(QStringLiteral("state")),
            "--socket-group", "daemon" });
    ASSERT_TRUE(service.waitForStarted());
    socket = run + "/tunneld.sock";
    // A started process has not necessarily created its socket yet; a command run too early would
    // report an absent service instead of a refused account.
    ASSERT_TRUE(waitForFile(socket));

    // As nobody, in a home of its own.
    ASSERT_EQ(chown(QFile::encodeName(home.path()).constData(), 65534, 65534), 0);
    // start() puts these words before the arguments, so pelnoctl runs as account 65534 from here
    // on. Without --clear-groups it would keep root's supplementary groups, and one of those could
    // let it in. The home changes owner first because pelnoctl has to create its data folder
    // there.
    launcher = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PELNOCTL_PATH };
    // Adding needs only the store, so it succeeds for an account the service refuses.
    ASSERT_EQ(ru({ "add", config("198.51.100.1:51820") }).status, 0);
    const std::pair<const char *, QString> languages[] = {
        { "ru",
            "Нет доступа к службе туннеля pelno-tunneld: попросите администратора добавить вас в группу "
            "daemon. [pelno-tunneld 5]\n" },
        { "en",
            "No access to the pelno-tunneld tunnel service: ask an administrator to add you to the group "
            "daemon. [pelno-tunneld 5]\n" },
    };
    for (const auto &[language, expected] : languages) {
        const Ran connected = pelnoctl({ "--lang", language, "connect" });
        EXPECT_EQ(connected.status, 1) << language;
        EXPECT_EQ(connected.err, expected) << language;
    }
    EXPECT_TRUE(ru({ "status" })
                    .out.contains(QStringLiteral("попросите администратора добавить вас в группу daemon")));

    // Root is always served.
    launcher.clear();
    ASSERT_EQ(chown(QFile::encodeName(home.path()).constData(), 0, 0), 0);
    // Looks only for the word from the refusal above. The tunnel is not up, so the exit status is
    // not checked.
    EXPECT_FALSE(ru({ "status" }).out.contains(QStringLiteral("группу")));
    // Ends the service while its socket and state folders still exist; the fixture removes the
    // home after the test body.
    service.terminate();
    service.waitForFinished();
}
