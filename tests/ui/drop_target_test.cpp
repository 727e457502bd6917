#include "screens_support.h"
#include "support/test_files.h"
#include "ui/drop_target.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class Dropping : public StoreTest {
protected:
    DropTarget target;
    QTemporaryDir dir;

    void SetUp() override
    {
        StoreTest::SetUp();
        target.setModel(model.get());
    }
    QUrl write(const QString &name, const QByteArray &data)
    {
        return QUrl::fromLocalFile(writeFile(dir.filePath(name), data));
    }
};

TEST_F(Dropping, OneFileOrALinkIsOfferedToTheAddSheet)
{
    awaitTask(target.take({ write(QStringLiteral("office.conf"), ownConfig(1).toUtf8()) }, {}));
    ASSERT_TRUE(model->incoming());
    EXPECT_EQ(model->incoming()->text, ownConfig(1));
    EXPECT_EQ(model->incoming()->name, QStringLiteral("office"));
    EXPECT_TRUE(model->saved().direct.isEmpty()); // nothing stored before the user says so

    const QUrl link(QStringLiteral("https://sub.example.net/s/abcdefgh"));
    awaitTask(target.take({ link }, link.toString()));
    EXPECT_EQ(model->incoming()->text, link.toString());
    EXPECT_EQ(model->incoming()->name, QStringLiteral("Мой сервер"));

    awaitTask(target.take({}, QStringLiteral("  vpn://AAAA \n")));
    EXPECT_EQ(model->incoming()->text, QStringLiteral("vpn://AAAA"));
}

TEST_F(Dropping, AnUnreadableFileSaysWhyAndOffersNothing)
{
    awaitTask(target.take({ QUrl::fromLocalFile(dir.path()) }, {}));
    EXPECT_FALSE(model->incoming());
    EXPECT_EQ(model->message(), QStringLiteral("Это папка, а не файл."));
}

TEST_F(Dropping, SeveralFilesAreAddedAndSummedUp)
{
    awaitTask(target.take({ write(QStringLiteral("a.conf"), ownConfig(1).toUtf8()),
                              write(QStringLiteral("b.conf"), ownConfig(2).toUtf8()),
                              write(QStringLiteral("c.bin"), QByteArray("\x00\xff\xfe", 3)) },
        {}));
    EXPECT_EQ(model->saved().direct.size(), 2);
    EXPECT_EQ(model->message(),
        QStringLiteral("Добавлено: 2, отклонено: 1.\nc.bin: Ожидается текстовый файл размером до 1 МБ."));
    EXPECT_FALSE(target.reading());
}

} // namespace
