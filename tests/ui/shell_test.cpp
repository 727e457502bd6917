#include "app/interface_style.h"
#include "app/shell.h"
#include "screen_world.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// The shell over a world: its windows and what it does with opened addresses.
class ShellTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.settle());
        prepareEngine(engine);
        shell = std::make_unique<Shell>(world.controller(), engine);
    }
    Model &model() { return world.controller().model(); }

    UiWorld world;
    QQmlEngine engine;
    std::unique_ptr<Shell> shell;
};

TEST_F(ShellTest, EachWindowOpensOnceAndComesForwardAgain)
{
    EXPECT_EQ(shell->window(Shell::Window::main), nullptr);
    shell->open(Shell::Window::main);
    QQuickWindow *main = shell->window(Shell::Window::main);
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
    main->close();
    EXPECT_FALSE(main->isVisible());
    shell->open(Shell::Window::main);
    EXPECT_EQ(shell->window(Shell::Window::main), main);
    EXPECT_TRUE(main->isVisible());

    shell->open(Shell::Window::settings);
    QQuickWindow *settings = shell->window(Shell::Window::settings);
    ASSERT_TRUE(settings);
    EXPECT_NE(settings, main);
    EXPECT_EQ(settings->width(), 500);
}

TEST_F(ShellTest, AnOpenedFileBecomesTheOffer)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Дача.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Interface]\nAddress = 10.9.0.2/32\n");
    file.close();

    shell->take(QUrl::fromLocalFile(path));
    ASSERT_TRUE(model().incoming());
    EXPECT_EQ(model().incoming()->text, QStringLiteral("[Interface]\nAddress = 10.9.0.2/32\n"));
    EXPECT_EQ(model().incoming()->name, QStringLiteral("Дача"));
    ASSERT_TRUE(shell->window(Shell::Window::main));
    EXPECT_TRUE(shell->window(Shell::Window::main)->isVisible());
}

TEST_F(ShellTest, LinksAndBadAddresses)
{
    const struct {
        const char *address;
        const char *offered; // null: nothing offered
        const char *message;
    } cases[] = {
        { "pelno://add/https://example.org/s/code", "pelno://add/https://example.org/s/code", "" },
        { "https://example.org/s/code", "https://example.org/s/code", "" },
        { "ftp://example.org/wg0.conf", nullptr, "Pelno не открывает такие ссылки: ftp:" },
        { "file:///nonexistent/wg0.conf", nullptr, "Не удалось прочитать файл." },
    };
    for (const auto &c : cases) {
        model().setIncoming(std::nullopt);
        model().setMessage({});
        shell->take(QUrl(QString::fromUtf8(c.address)));
        EXPECT_EQ(model().incoming() ? std::optional(model().incoming()->text) : std::nullopt,
            c.offered ? std::optional(QString::fromUtf8(c.offered)) : std::nullopt)
            << c.address;
        EXPECT_EQ(model().message(), QString::fromUtf8(c.message)) << c.address;
    }
    EXPECT_TRUE(model().saved().direct.isEmpty()); // nothing is stored before the user adds it
}

TEST_F(ShellTest, RefusedHandOversAreSaidInTheWindow)
{
    shell->refuseHandOver(true);
    EXPECT_EQ(model().message(), QStringLiteral("Файл или ссылка другого пользователя не приняты."));
    shell->refuseHandOver(false);
    EXPECT_EQ(model().message(), QStringLiteral("Не удалось прочитать переданный файл или ссылку."));
    EXPECT_TRUE(shell->window(Shell::Window::main));
}

// Every symbol the screens use is in the resources and draws something.
TEST(Symbols, EveryOneDraws)
{
    const char *names[] = { "power", "gearshape", "plus", "chevron.up.chevron.down", "chevron.right",
        "arrow.clockwise", "checkmark", "checkmark.circle.fill", "circle", "xmark", "server.rack", "doc",
        "doc.on.clipboard", "link", "exclamationmark.triangle", "info.circle", "trash", "pencil",
        "lock.shield", "globe", "arrow.triangle.branch", "antenna.radiowaves" };
    for (const char *name : names) {
        const QImage image(QStringLiteral(":/qt/qml/Pelno/icons/%1.svg").arg(QLatin1String(name)));
        ASSERT_FALSE(image.isNull()) << name;
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, image.width()) << name;
    }
}

TEST_F(ShellTest, ShortcutsOpenTheSettingsAndQuit)
{
    shell->open(Shell::Window::main);
    QQuickWindow *main = shell->window(Shell::Window::main);
    ASSERT_TRUE(main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keySequence(main, QKeySequence(QStringLiteral("Ctrl+,")));
    ASSERT_TRUE(shell->window(Shell::Window::settings));
    EXPECT_TRUE(shell->window(Shell::Window::settings)->isVisible());

    QSignalSpy quit(shell.get(), &Shell::quitRequested);
    QTest::keySequence(main, QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(quit.count(), 1);
}
