/*
 * Drives a FilePicker through pick() and watches isOpen() and the chosen signal until an answer
 * comes back. Depending on the test, FakePortal records the request and replies with a Response
 * signal, or the picker starts a shell script that leaves its arguments in files and waits for an
 * answer file. Both run asynchronously, so the tests wait for a recorded request or start before
 * they answer, or lay the answer out beforehand. The picker's bus and program are set before
 * pick().
 */
#include "screen_world.h"
#include "support/private_bus.h"
#include "ui/file_picker.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// The add sheet's file chooser: the desktop portal when one answers on the
// bus (a stand-in portal on a private bus here), else the chooser program
// (a stand-in script here; the dialog it shows has tests of its own), both
// in the interface language and starting in the home folder.

namespace {

// What the stand-in portal was asked, and what it answers.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)
public:
    explicit FakePortal(QDBusConnection bus)
        : bus(std::move(bus))
    {
    }
    uint version() const { return 3; }

    struct Asked {
        QString parent, title;
        QVariantMap options;
        QString handle;
    };
    QList<Asked> asked;
    // An error reply instead of a chooser.
    bool broken = false;

    // Needs a recorded request, as it answers the last one through its handle. The tests use
    // response 0 for a choice and 1 for a cancelled chooser.
    void answer(uint response, const QStringList &uris)
    {
        QDBusMessage signal = QDBusMessage::createSignal(asked.last().handle,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << QVariantMap { { QStringLiteral("uris"), uris } };
        bus.send(signal);
    }

public slots:
    QDBusObjectPath OpenFile(
        const QString &parent, const QString &title, const QVariantMap &options, const QDBusMessage &message)
    {
        if (broken) {
            // With the delayed reply set, Qt does not send the return value, so the caller gets
            // the error alone and not an empty path after it. Nothing is added to `asked` on this
            // way.
            message.setDelayedReply(true);
            bus.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("no backend")));
            return {};
        }
        // The handle is built from the caller's bus name and token: :1.42 with the token t7 gives
        // a path ending in request/1_42/t7. The dot has to go, because object paths allow only
        // letters, digits and underscores between slashes.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        asked.append({ parent, title, options, handle });
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection bus;
};

// a(sa(us)) as name → patterns.
QList<QPair<QString, QStringList>> readFilters(const QVariant &value)
{
    QList<QPair<QString, QStringList>> filters;
    // Nested structures arrive undecoded as a QDBusArgument; the begin and end calls have to
    // mirror the signature in order, or the values after them are misread.
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        QStringList patterns;
        argument.beginStructure();
        argument >> name;
        argument.beginArray();
        while (!argument.atEnd()) {
            uint kind = 0;
            QString pattern;
            argument.beginStructure();
            argument >> kind >> pattern;
            argument.endStructure();
            // Kind 0 is a glob. Other kinds get a prefix, so a MIME filter cannot pass for a file
            // pattern in a comparison.
            patterns << (kind == 0 ? pattern : QStringLiteral("mime:") + pattern);
        }
        argument.endArray();
        argument.endStructure();
        filters.append({ name, patterns });
    }
    argument.endArray();
    return filters;
}

class FilePickerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.settle());
        world.attach(engine);
        world.setLanguage(QStringLiteral("ru"));
        if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon does not start";
        picker.setBus(bus.connect(QStringLiteral("picker-client")));
    }
    // The stand-in portal on the same bus, under its well-known name.
    FakePortal &servePortal()
    {
        QDBusConnection serving = bus.connect(QStringLiteral("picker-portal"));
        portal = std::make_unique<FakePortal>(serving);
        EXPECT_TRUE(serving.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal.get(),
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        EXPECT_TRUE(serving.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        return *portal;
    }
    // A stand-in for the chooser program: it writes its arguments (a line
    // each) to "arguments" beside it, waits for a file "answer" there and
    // prints its lines NUL-ended, then ends with `status`.
    QString standIn(int status)
    {
        const QString path = programs.filePath(QStringLiteral("chooser-%1").arg(status));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // `arguments` is rewritten at each start but `starts` grows by a line, which is how a
        // second start shows. `arguments` is complete before `starts` gets its line, so a test
        // that has seen the line can read the arguments.
        script.write("#!/bin/sh\ndir=$(dirname \"$0\")\n"
                     "printf '%s\\n' \"$@\" > \"$dir/arguments\"\n"
                     "echo started >> \"$dir/starts\"\n"
                     "while [ ! -e \"$dir/answer\" ]; do sleep 0.02; done\n"
                     "tr '\\n' '\\000' < \"$dir/answer\"\n"
                     "exit "
            + QByteArray::number(status) + "\n");
        script.close();
        // Set after close(): Linux refuses to execute a file that is still open for writing.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        return path;
    }
    void answer(const QStringList &paths)
    {
        // An empty list still creates the file, and its existence is what ends the script's wait;
        // nothing is printed then.
        QFile file(programs.filePath(QStringLiteral("answer")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QString &path : paths)
            file.write(path.toUtf8() + '\n');
    }
    QStringList linesOf(const char *name) const
    {
        QFile file(programs.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    UiWorld world;
    // The program's translators.
    QQmlEngine engine;
    QTemporaryDir programs;
    PrivateBus bus;
    std::unique_ptr<FakePortal> portal;
    FilePicker picker;
    // Declared after the picker, since its initializer connects to it; members are built in this
    // order and destroyed in reverse.
    QSignalSpy chosen { &picker, &FilePicker::chosen };
};

} // namespace

TEST_F(FilePickerTest, ThePortalIsAskedInTheInterfaceLanguageFromTheHomeFolder)
{
    const struct {
        const char *language, *title, *filter, *all;
    } cases[] = {
        { "ru", "Открыть файл…", "Конфигурации, ключи и QR-коды", "Все файлы" },
        { "en", "Open file…", "Configurations, keys and QR codes", "All files" },
    };
    FakePortal &fake = servePortal();
    // A working program is at hand although it should not be needed: if the picker used it,
    // `starts` would have a line at the end of the round.
    picker.setProgram(standIn(0));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        world.setLanguage(QString::fromLatin1(c.language));
        chosen.clear();
        picker.pick();
        EXPECT_TRUE(picker.isOpen());
        // Requests pile up in one FakePortal, so the Russian round waits for the first and the
        // English one for the second.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return fake.asked.size() == (c.language[0] == 'r' ? 1 : 2); }, 8000));
        const FakePortal::Asked &asked = fake.asked.last();
        EXPECT_EQ(asked.title, QString::fromUtf8(c.title));
        EXPECT_TRUE(asked.options.value(QStringLiteral("multiple")).toBool());
        EXPECT_EQ(asked.options.value(QStringLiteral("current_folder")).toByteArray(),
            QFile::encodeName(QDir::homePath()) + '\0');
        const auto filters = readFilters(asked.options.value(QStringLiteral("filters")));
        ASSERT_EQ(filters.size(), 2);
        EXPECT_EQ(filters[0].first, QString::fromUtf8(c.filter));
        EXPECT_EQ(filters[0].second, QStringList({ "*.conf", "*.txt", "*.vpn", "*.png", "*.jpg", "*.jpeg" }));
        EXPECT_EQ(filters[1].first, QString::fromUtf8(c.all));

        fake.answer(0, { "file:///home/u/a.conf", "file:///home/u/b%20c.png" });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isOpen(); }, 5000));
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0][0].value<QList<QUrl>>(),
            QList<QUrl>({ QUrl::fromLocalFile("/home/u/a.conf"), QUrl::fromLocalFile("/home/u/b c.png") }));
        EXPECT_EQ(picker.via(), FilePicker::Via::portal);
        EXPECT_TRUE(linesOf("starts").isEmpty());
    }
}

TEST_F(FilePickerTest, CancellingThePortalChoosesNothing)
{
    FakePortal &fake = servePortal();
    picker.setProgram(standIn(0));
    picker.pick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.asked.size() == 1; }, 8000));
    // A second press while the chooser is up asks nothing more.
    picker.pick();
    // Time for an unwanted second request to arrive; without it the count would be checked too
    // early to notice one.
    QTest::qWait(100);
    EXPECT_EQ(fake.asked.size(), 1);
    fake.answer(1, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isOpen(); }, 5000));
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(FilePickerTest, WithoutAWorkingPortalTheChooserProgramIsAskedInRussian)
{
    const struct {
        const char *what;
        bool portal, broken;
    } cases[] = {
        { "no portal on the bus", false, false },
        { "a portal without a chooser", true, true },
    };
    picker.setProgram(standIn(0));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is set before pick(), so OpenFile finds it on the first call. This round comes
        // second because the first needs a bus without the portal's name.
        if (c.portal) servePortal().broken = c.broken;
        // Left over from the round before, `answer` would end the script at once and `starts`
        // would satisfy the wait below before the script runs.
        QFile::remove(programs.filePath("answer"));
        QFile::remove(programs.filePath("starts"));
        chosen.clear();
        picker.pick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !linesOf("starts").isEmpty(); }, 8000));
        EXPECT_EQ(picker.via(), FilePicker::Via::program);
        EXPECT_EQ(linesOf("arguments"),
            QStringList({ "--dialog-title", "Открыть файл…", "--name-filter",
                "Конфигурации, ключи и QR-коды (*.conf *.txt *.vpn *.png *.jpg *.jpeg)", "--name-filter",
                "Все файлы (*)", "--start-folder", QDir::homePath(), "--interface-language", "ru" }));
        // Open while the program runs; a second press starts no second one.
        EXPECT_TRUE(picker.isOpen());
        picker.pick();
        QTest::qWait(100);
        EXPECT_EQ(linesOf("starts").size(), 1);

        // A space and Cyrillic letters in the names: paths must be split at NUL only and read as
        // UTF-8.
        answer({ "/home/u/a.conf", "/home/u/b c.png", "/home/u/дом.conf" });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isOpen(); }, 5000));
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0][0].value<QList<QUrl>>(),
            QList<QUrl>({ QUrl::fromLocalFile("/home/u/a.conf"), QUrl::fromLocalFile("/home/u/b c.png"),
                QUrl::fromLocalFile("/home/u/дом.conf") }));
        bus.disconnect(QStringLiteral("picker-portal"));
        portal.reset();
    }
}

TEST_F(FilePickerTest, CancellingTheChooserProgramChoosesNothing)
{
    picker.setProgram(standIn(1));
    // Laid out before pick(), so the script ends without waiting, prints nothing and exits with 1.
    answer({});
    picker.pick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isOpen(); }, 8000));
    EXPECT_EQ(linesOf("starts").size(), 1);
    EXPECT_TRUE(chosen.isEmpty());
}

namespace {

// At namespace scope because qInstallMessageHandler takes a plain function pointer, which can
// capture nothing.
QStringList warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg) warnings << text;
}

} // namespace

// A chooser that does not start or fails says so in the log, and the sheet can ask again.
TEST_F(FilePickerTest, AChooserThatFailsIsLoggedAndChoosesNothing)
{
    const struct {
        const char *what;
        QString program;
    } cases[] = {
        { "not there", programs.filePath("missing") },
        { "refuses its command line", standIn(2) },
    };
    // The script with status 2 prints this path before it fails. The path must reach neither
    // `chosen` nor the log, where it would expose what the user picked.
    answer({ "/home/u/secret.conf" });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        chosen.clear();
        picker.setProgram(c.program);
        const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
        picker.pick();
        const bool ended = QTest::qWaitFor([&] { return !picker.isOpen(); }, 8000);
        // Restored before the first ASSERT, which returns from the test on failure and would leave
        // the handler installed for the tests after it.
        qInstallMessageHandler(previous);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(chosen.isEmpty());
        ASSERT_EQ(warnings.size(), 1) << qPrintable(warnings.join(u'\n'));
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("file chooser"))) << qPrintable(warnings[0]);
        EXPECT_FALSE(warnings[0].contains(QStringLiteral("secret"))) << qPrintable(warnings[0]);
    }
}

#include "file_picker_test.moc"
