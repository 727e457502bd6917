#include "screens_support.h"
#include "support/test_files.h"
#include "ui/add_sheet.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class Sheet : public StoreTest {
protected:
    AddSheet sheet;
    QTemporaryDir dir;

    void SetUp() override
    {
        StoreTest::SetUp();
        sheet.setModel(model.get());
    }
    QString write(const QString &name, const QByteArray &data) { return writeFile(dir.filePath(name), data); }
    QStringList names() const
    {
        QStringList out;
        for (const Direct &profile : model->saved().direct)
            out << profile.name;
        return out;
    }
};

TEST_F(Sheet, PasteTakesTheClipboardTextAndKeepsTheFieldWhenThereIsNone)
{
    sheet.setText(QStringLiteral("typed"));
    QGuiApplication::clipboard()->clear();
    sheet.paste();
    EXPECT_EQ(sheet.text(), QStringLiteral("typed"));

    QGuiApplication::clipboard()->setText(QStringLiteral("vpn://pasted"));
    sheet.paste();
    EXPECT_EQ(sheet.text(), QStringLiteral("vpn://pasted"));
}

TEST_F(Sheet, AddingNeedsMoreThanWhiteSpaceAndAnIdleStore)
{
    struct Case {
        const char *text;
        bool canAdd;
    };
    const Case cases[] = { { "", false }, { " \n\t \r\n", false }, { " x ", true } };
    for (const Case &c : cases) {
        sheet.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(sheet.canAdd(), c.canAdd) << c.text;
    }
    QSignalSpy changes(&sheet, &AddSheet::canAddChanged);
    model->setBusy(true);
    EXPECT_FALSE(sheet.canAdd());
    EXPECT_TRUE(sheet.working());
    model->setBusy(false);
    EXPECT_TRUE(sheet.canAdd());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(Sheet, SuccessClosesTheSheetAndFailureStaysUnderTheField)
{
    QSignalSpy done(&sheet, &AddSheet::done);
    sheet.setText(QStringLiteral("not a profile"));
    awaitTask(sheet.addText(sheet.text(), QStringLiteral("Мой сервер")));
    EXPECT_EQ(done.size(), 0);
    EXPECT_FALSE(sheet.failure().isEmpty());
    EXPECT_EQ(model->message(), QString()); // shown once, under the field
    EXPECT_TRUE(model->saved().direct.isEmpty());

    const QString failure = sheet.failure();
    sheet.setText(ownConfig(1));
    EXPECT_EQ(sheet.failure(), failure); // until the next attempt
    awaitTask(sheet.addText(sheet.text(), QStringLiteral("Мой сервер")));
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(names(), QStringList { QStringLiteral("Мой сервер") });
}

TEST_F(Sheet, PastedTextWithANulIsRefused)
{
    QString text = ownConfig(1);
    text.insert(text.indexOf(u'\n'), QChar(0));
    awaitTask(sheet.addText(text, QStringLiteral("Мой сервер")));
    EXPECT_FALSE(sheet.failure().isEmpty());
    EXPECT_TRUE(model->saved().direct.isEmpty());
}

TEST_F(Sheet, AnIncomingOfferNamesTheProfile)
{
    sheet.setIncomingName(QStringLiteral("office"));
    awaitTask(sheet.addText(ownConfig(1), QStringLiteral("Мой сервер")));
    EXPECT_EQ(names(), QStringList { QStringLiteral("office") });
}

TEST_F(Sheet, AnOpenedFileIsAddedUnderItsNameOrRefusedWithTheReason)
{
    QSignalSpy done(&sheet, &AddSheet::done);
    sheet.setText(QStringLiteral("draft"));
    awaitTask(sheet.addPaths({ write(QStringLiteral("big.conf"), QByteArray(1'048'577, 'a')) }));
    EXPECT_EQ(sheet.failure(), QStringLiteral("Ожидается текстовый файл размером до 1 МБ."));
    EXPECT_EQ(sheet.text(), QStringLiteral("draft"));
    EXPECT_FALSE(sheet.reading());

    awaitTask(sheet.addPaths({ write(QStringLiteral("home.vpn.conf"), ownConfig(1).toUtf8()) }));
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(names(), QStringList { QStringLiteral("home.vpn") });
    EXPECT_EQ(sheet.text(), QStringLiteral("draft")); // the editor keeps its contents
}

TEST_F(Sheet, AQrCodeImageGoesThroughTheSameRoutine)
{
    const QString png = dir.filePath(QStringLiteral("office.png"));
    ASSERT_TRUE(writeQrCode(png, ownConfig(3)));
    awaitTask(sheet.addPaths({ png }));
    ASSERT_EQ(model->saved().direct.size(), 1);
    EXPECT_EQ(model->saved().direct[0].name, QStringLiteral("office"));
    EXPECT_EQ(model->saved().direct[0].config, ownConfig(3).trimmed());
}

TEST_F(Sheet, SeveralFilesAreAddedInOneGoAndSummedUp)
{
    QSignalSpy done(&sheet, &AddSheet::done);
    const QStringList paths {
        write(QStringLiteral("a.conf"), ownConfig(1).toUtf8()),
        write(QStringLiteral("b.conf"), ownConfig(2).toUtf8()),
        write(QStringLiteral("broken.conf"), "[Interface]\nnonsense\n"),
        write(QStringLiteral("c.conf"), ownConfig(3).toUtf8()),
        write(QStringLiteral("again.conf"), ownConfig(1).toUtf8()),
        dir.path(),
    };
    awaitTask(sheet.addPaths(paths));
    EXPECT_EQ(names(), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(done.size(), 0);
    const QStringList lines = sheet.failure().split(u'\n');
    ASSERT_EQ(lines.size(), 4) << qPrintable(sheet.failure());
    EXPECT_EQ(lines[0], QStringLiteral("Добавлено: 3, отклонено: 3."));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("broken.conf: "))) << qPrintable(lines[1]);
    EXPECT_GT(lines[1].size(), qsizetype(qstrlen("broken.conf: ")));
    EXPECT_EQ(lines[2], QStringLiteral("again.conf: Этот профиль уже добавлен."));
    EXPECT_EQ(lines[3], QFileInfo(dir.path()).fileName() + QStringLiteral(": Это папка, а не файл."));
    EXPECT_EQ(model->message(), QString());

    awaitTask(sheet.addPaths({ write(QStringLiteral("d.conf"), ownConfig(4).toUtf8()),
        write(QStringLiteral("e.conf"), ownConfig(5).toUtf8()) }));
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(model->message(), QStringLiteral("Добавлено: 2."));
    EXPECT_EQ(model->saved().direct.size(), 5);
}

TEST_F(Sheet, AFailedWriteStoresNothingAndSaysWhy)
{
    keychain.updateFailure = FakeKeychain::unavailable();
    keychain.addFailure = FakeKeychain::unavailable();
    awaitTask(sheet.addPaths({ write(QStringLiteral("a.conf"), ownConfig(1).toUtf8()),
        write(QStringLiteral("b.conf"), ownConfig(2).toUtf8()) }));
    EXPECT_TRUE(model->saved().direct.isEmpty());
    EXPECT_TRUE(sheet.failure().startsWith(QStringLiteral("Добавлено: 0, отклонено: 2.\na.conf: ")))
        << qPrintable(sheet.failure());
}

} // namespace
