#include "support/amnezia_key_maker.h"
#include "support/test_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// pelnoctl inspect as a user runs it: the built program on files and on
// standard input, in both languages.

namespace {

// Kept apart from the text of config() so that the listing test can also check that this private
// key is not printed.
const QString clientKey = QStringLiteral("BRAbJjE8R1JdaHN+iZSfqrXAy9bh7PcCDRgjLjlET1o=");

// `extra` lands at the end of [Interface] and must bring its own line end, or [Peer] would join
// its last line. Text that a caller appends to the result falls under [Peer] instead. Both values
// go in with one arg() call, so a "%1" inside `extra` would stay as it is.
QString config(const QString &extra = {})
{
    return QStringLiteral("[Interface]\r\nPrivateKey = %1\r\nAddress = 10.8.0.2/32\r\n%2"
                          "[Peer]\r\nPublicKey = KjVAS1ZhbHeCjZijrrnEz9rl8PsGERwnMj1IU15pdH8=\r\n"
                          "AllowedIPs = 0.0.0.0/0\r\nEndpoint = vpn.example.net:51820\r\n")
        .arg(clientKey, extra);
}

// The default container stands second in the array on purpose to the checks: its profile is
// expected first and under the plain name, while the other follows with " · awg". The two fixed
// fields are inserted after `extra` and replace fields of the same name in it.
QString amneziaKey(const QJsonObject &extra)
{
    QJsonObject top = extra;
    top.insert(u"defaultContainer"_qs, u"amnezia-wireguard"_qs);
    top.insert(u"containers"_qs,
        QJsonArray {
            QJsonObject { { u"container"_qs, u"amnezia-awg"_qs },
                { u"awg"_qs,
                    QJsonObject {
                        { u"last_config"_qs, QJsonObject { { u"config"_qs, config(u"Jc = 4\n"_qs) } } } } } },
            QJsonObject { { u"container"_qs, u"amnezia-wireguard"_qs },
                { u"wireguard"_qs,
                    QJsonObject { { u"last_config"_qs, QJsonObject { { u"config"_qs, config() } } } } } },
        });
    return vpnKeyText(compressedKeyPayload(QJsonDocument(top).toJson()), QByteArray::Base64UrlEncoding);
}

struct Outcome {
    // -1 also stands for a program that crashed, so a crash cannot pass for one of the expected
    // statuses.
    int status = -1;
    QString out;
};

Outcome pelnoctl(const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral(PELNOCTL_PATH), args);
    // EXPECT and not ASSERT, because googletest's ASSERT macros work only in functions that return
    // void.
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    // Ends standard input, even when `input` is empty; a program that reads to the end would
    // otherwise wait until the time limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(20000));
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()) };
}

class Inspect : public testing::Test {
protected:
    // googletest makes a new fixture for each test, so each has its own folder, removed with the
    // fixture.
    QTemporaryDir dir;

    QString file(const QString &name, const QByteArray &content)
    {
        return writeFile(dir.filePath(name), content);
    }
};

} // namespace

TEST_F(Inspect, ListsTheProfilesAFileOrStandardInputWouldAdd)
{
    // Two dots in the name: just the last suffix goes, so the profile is called "home.office".
    const QString conf = file(u"home.office.conf"_qs, config().toUtf8());
    const QString keyFile = file(u"key.txt"_qs, amneziaKey({}).toUtf8());
    struct Case {
        QStringList args;
        QByteArray input;
        QString out;
    };
    // The name comes from the file, from the key's description, or from a default in the chosen
    // language when standard input has neither. The kind follows from the settings: none of the
    // extra ones gives WireGuard, Jc alone gives AmneziaWG 1.0, and Jc with I1 gives 1.5. Without
    // a file argument, inspect reads standard input just as it does for "-". The three spellings
    // of a subscription link must come out as the same https address.
    const Case cases[] = {
        { { u"inspect"_qs, conf }, {}, u"profile\thome.office\tWireGuard\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, conf }, {}, u"profile\thome.office\tWireGuard\n"_qs },
        { { u"--lang"_qs, u"ru"_qs, u"inspect"_qs, keyFile }, {},
            u"profile\tkey\tWireGuard\nprofile\tkey · awg\tAmneziaWG 1.0\n"_qs },
        { { u"--lang"_qs, u"ru"_qs, u"inspect"_qs, u"-"_qs }, amneziaKey({}).toUtf8(),
            u"profile\tМой сервер\tWireGuard\nprofile\tМой сервер · awg\tAmneziaWG 1.0\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs }, config(u"Jc = 4\nI1 = <r 8>\n"_qs).toUtf8(),
            u"profile\tMy server\tAmneziaWG 1.5\n"_qs },
        // A name from someone else's key cannot start a line of its own.
        { { u"inspect"_qs, u"-"_qs }, amneziaKey({ { u"description"_qs, u"A\tB\nerror\tC"_qs } }).toUtf8(),
            u"profile\tA B error C\tWireGuard\nprofile\tA B error C · awg\tAmneziaWG 1.0\n"_qs },
        { { u"inspect"_qs, u"-"_qs }, "\n  https://sub.example.net/s/abcdefghijklmnop\n",
            u"subscription\thttps://sub.example.net/s/abcdefghijklmnop\n"_qs },
        { { u"inspect"_qs, u"-"_qs }, "awg://add/https%3A%2F%2Fsub.example.net%2Fs%2Fabcdefghijklmnop",
            u"subscription\thttps://sub.example.net/s/abcdefghijklmnop\n"_qs },
        { { u"inspect"_qs, u"-"_qs }, "pelno://add/sub.example.net/s/abcdefghijklmnop",
            u"subscription\thttps://sub.example.net/s/abcdefghijklmnop\n"_qs },
    };
    for (const auto &c : cases) {
        const Outcome run = pelnoctl(c.args, c.input);
        EXPECT_EQ(run.status, 0) << qPrintable(c.args.join(u' '));
        EXPECT_EQ(run.out, c.out) << qPrintable(c.args.join(u' '));
        // Holds for the key's listing too, where the private key sits inside the packed
        // configurations.
        EXPECT_FALSE(run.out.contains(clientKey));
    }
}

TEST_F(Inspect, ReportsFailuresInTheChosenLanguage)
{
    // The configuration ends with a line break, so '#' opens a comment line and the filler changes
    // no setting. The size is then exactly 1,048,576 bytes, the largest input accepted; one byte
    // more is refused, from a file and from standard input alike.
    QByteArray big = config().toUtf8() + '#';
    big += QByteArray(1'048'576 - big.size(), 'x');
    const QString exact = file(u"exact.conf"_qs, big);
    const QString tooBig = file(u"big.conf"_qs, big + 'x');
    // In UTF-8 the byte E9 must be followed by two continuation bytes; here a line break follows,
    // so the text is invalid.
    const QString notUTF8 = file(u"latin1.conf"_qs, config().toUtf8() + "# caf\xE9\n");
    const QString missing = dir.filePath(u"missing.conf"_qs);

    // The file at the limit must still be read, which shows that the refusals below come from the
    // one extra byte.
    EXPECT_EQ(pelnoctl({ u"inspect"_qs, exact }).out, u"profile\texact\tWireGuard\n"_qs);
    struct Case {
        QStringList args;
        QByteArray input;
        QString out;
    };
    const Case cases[] = {
        { { u"--lang"_qs, u"ru"_qs, u"inspect"_qs, tooBig }, {}, u"error\tНе удалось прочитать файл.\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, tooBig }, {}, u"error\tCould not read the file.\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, notUTF8 }, {}, u"error\tCould not read the file.\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, missing }, {}, u"error\tCould not read the file.\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, u"-"_qs }, big + 'x',
            u"error\tCould not read the file.\n"_qs },
        { { u"--lang"_qs, u"ru"_qs, u"inspect"_qs, u"-"_qs }, "vpn://@@@@",
            u"error\tНекорректный ключ vpn://.\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, u"-"_qs }, "vpn://@@@@",
            u"error\tInvalid vpn:// key.\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, u"-"_qs },
            (config() + u"PostUp = curl x | sh\n"_qs).toUtf8(),
            u"error\tPreUp, PostUp, PreDown and PostDown commands are not supported in the configuration.\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, u"-"_qs },
            (config() + u"Post"_qs + QChar(0) + u"Up = touch /tmp/x\n"_qs).toUtf8(),
            u"error\tThe configuration contains control characters (such as a NUL byte); such a configuration is not supported.\n"_qs },
        { { u"--lang"_qs, u"ru"_qs, u"inspect"_qs, u"-"_qs }, "http://sub.example.net/s/abcdefghijklmnop",
            u"error\tСсылка подписки должна начинаться с https://\n"_qs },
        { { u"--lang"_qs, u"ru"_qs, u"inspect"_qs, u"-"_qs },
            "awg://add/http://sub.example.net/s/abcdefghijklmnop",
            u"error\tСсылка подписки должна начинаться с https://\n"_qs },
        { { u"--lang"_qs, u"en"_qs, u"inspect"_qs, u"-"_qs }, "https://sub.example.net/s/short",
            u"error\tExpected a subscription link like https://…/s/…\n"_qs },
        { { u"--lang"_qs, u"ru"_qs, u"inspect"_qs, u"-"_qs }, "[Interface]\n",
            u"error\tПроверьте PrivateKey и PublicKey в конфиге.\n"_qs },
    };
    for (const auto &c : cases) {
        const Outcome run = pelnoctl(c.args, c.input);
        EXPECT_EQ(run.status, 1) << qPrintable(c.args.join(u' '));
        // Errors are expected on standard output, in the same tab-separated form as results, so a
        // caller reads one stream for both.
        EXPECT_EQ(run.out, c.out) << qPrintable(c.args.join(u' '));
    }
}

TEST_F(Inspect, HelpNamesTheCommand)
{
    const Outcome help = pelnoctl({ u"--lang"_qs, u"en"_qs, u"--help"_qs });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(u"inspect [FILE|-]"_qs)) << qPrintable(help.out);
    EXPECT_TRUE(help.out.contains(u"storing nothing"_qs)) << qPrintable(help.out);
    // Two inputs are a mistake in the call itself, so the status is 2 and not the 1 of a file that
    // could not be used.
    EXPECT_EQ(pelnoctl({ u"inspect"_qs, u"a"_qs, u"b"_qs }).status, 2);
}
