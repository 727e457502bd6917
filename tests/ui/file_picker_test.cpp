#include "screen_world.h"
#include "ui/file_picker.h"

#include <QAbstractButton>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/prctl.h>

// The add sheet's file chooser: the desktop portal when one answers on the
// bus (a stand-in portal on a private bus here), else the Widgets dialog,
// both in the interface language and starting in the home folder.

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
            message.setDelayedReply(true);
            bus.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("no backend")));
            return {};
        }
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
        daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon does not start";
        QByteArray out;
        while (!out.contains('\n') && daemon.waitForReadyRead(10000))
            out += daemon.readAllStandardOutput();
        address = QString::fromLatin1(out.trimmed());
        ASSERT_FALSE(address.isEmpty());
        picker.setBus(QDBusConnection::connectToBus(address, QStringLiteral("picker-client")));
    }
    void TearDown() override
    {
        delete picker.dialog();
        QDBusConnection::disconnectFromBus(QStringLiteral("picker-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("picker-portal"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    // The stand-in portal on the same bus, under its well-known name.
    FakePortal &servePortal()
    {
        QDBusConnection serving = QDBusConnection::connectToBus(address, QStringLiteral("picker-portal"));
        portal = std::make_unique<FakePortal>(serving);
        EXPECT_TRUE(serving.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal.get(),
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        EXPECT_TRUE(serving.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        return *portal;
    }
    // The Widgets dialog once it is on screen.
    QFileDialog *shownDialog()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return picker.dialog() && picker.dialog()->isVisible(); }, 8000));
        return picker.dialog();
    }

    UiWorld world;
    // The program's translators, Qt's own among them.
    QQmlEngine engine;
    QProcess daemon;
    QString address;
    std::unique_ptr<FakePortal> portal;
    FilePicker picker;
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        world.setLanguage(QString::fromLatin1(c.language));
        chosen.clear();
        picker.pick();
        EXPECT_TRUE(picker.isOpen());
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
        EXPECT_EQ(picker.dialog(), nullptr);
    }
}

TEST_F(FilePickerTest, CancellingThePortalChoosesNothing)
{
    FakePortal &fake = servePortal();
    picker.pick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.asked.size() == 1; }, 8000));
    // A second press while the chooser is up asks nothing more.
    picker.pick();
    QTest::qWait(100);
    EXPECT_EQ(fake.asked.size(), 1);
    fake.answer(1, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isOpen(); }, 5000));
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(FilePickerTest, WithoutAWorkingPortalTheWidgetsDialogOpensInRussian)
{
    const struct {
        const char *what;
        bool portal, broken;
    } cases[] = {
        { "no portal on the bus", false, false },
        { "a portal without a chooser", true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.portal) servePortal().broken = c.broken;
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const char *name : { "a.conf", "b.conf" }) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        chosen.clear();
        picker.pick();
        QFileDialog *dialog = shownDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(picker.via(), FilePicker::Via::widgets);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Открыть файл…"));
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->nameFilters(),
            QStringList({ "Конфигурации, ключи и QR-коды (*.conf *.txt *.vpn *.png *.jpg *.jpeg)",
                "Все файлы (*)" }));
        // Qt's own texts come in the interface language too.
        const auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));

        // Two files typed into the name field and Return: both are chosen.
        dialog->setDirectory(folder.path());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("\"a.conf\" \"b.conf\""));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isOpen(); }, 5000));
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0][0].value<QList<QUrl>>(),
            QList<QUrl>({ QUrl::fromLocalFile(folder.filePath("a.conf")),
                QUrl::fromLocalFile(folder.filePath("b.conf")) }));
        QDBusConnection::disconnectFromBus(QStringLiteral("picker-portal"));
        portal.reset();
    }
}

TEST_F(FilePickerTest, ClosingTheWidgetsDialogChoosesNothing)
{
    picker.pick();
    QFileDialog *dialog = shownDialog();
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isOpen(); }, 5000));
    EXPECT_TRUE(chosen.isEmpty());
}

#include "file_picker_test.moc"
