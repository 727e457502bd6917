// The journal of changes in force: what a later instance reads back, and
// what a drop costs.
#include "tunneld/journal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString &path)
{
    struct stat info { };
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QStringList programsOf(const std::vector<Undo> &undos)
{
    QStringList programs;
    for (const Undo &undo : undos)
        programs << (undo.kind == Undo::RemoveFirewall ? QStringLiteral("firewall") : undo.program);
    return programs;
}

} // namespace

TEST(Journal, DropsAppendInsteadOfRewritingAndALaterLoadSeesOnlyWhatIsLeft)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal"));
    std::vector<Undo> undos;
    {
        Journal journal(path);
        journal.load();
        for (int i = 0; i < 200; ++i) {
            Undo undo = i == 3 || i == 150 ? Undo::of(Undo::RemoveFirewall)
                                           : Undo::command(QStringLiteral("p%1").arg(i), { "route" });
            journal.add(undo);
            undos.push_back(undo);
        }
        const ino_t before = inodeOf(path);
        ASSERT_NE(before, 0u);
        // Newest first, as a tunnel going down drops them; then all of one kind.
        for (int i = 199; i >= 180; --i)
            journal.drop(undos[size_t(i)].id);
        journal.dropAll(Undo::RemoveFirewall);
        EXPECT_EQ(inodeOf(path), before) << "a drop appends; it never writes the file anew";
        EXPECT_FALSE(journal.holds(Undo::RemoveFirewall));
    }
    Journal later(path);
    const Journal::Contents left = later.load();
    EXPECT_TRUE(left.damaged.isEmpty());
    QStringList expected;
    for (int i = 0; i < 180; ++i)
        if (i != 3 && i != 150) expected << QStringLiteral("p%1").arg(i);
    EXPECT_EQ(programsOf(left.undos), expected);

    // Compacted at load: the done lines are gone, and dropping the rest leaves no file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), qsizetype(expected.size()));
    file.close();
    for (auto undo = left.undos.rbegin(); undo != left.undos.rend(); ++undo)
        later.drop(undo->id);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(Journal(path).load().undos.empty());
}

TEST(Journal, ManyDropsKeepTheFileSmall)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal"));
    Journal journal(path);
    journal.load();
    Undo kept = Undo::command(QStringLiteral("kept"), {});
    journal.add(kept);
    // A tunnel of many routes, up and down again and again under one kept change.
    for (int round = 0; round < 20; ++round) {
        std::vector<quint64> ids;
        for (int i = 0; i < 100; ++i) {
            Undo undo = Undo::command(QStringLiteral("ip"), { "route", QString::number(i) });
            journal.add(undo);
            ids.push_back(undo.id);
        }
        for (auto id = ids.rbegin(); id != ids.rend(); ++id)
            journal.drop(*id);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_LT(file.readAll().count('\n'), 400) << "compacted now and then";
    EXPECT_EQ(programsOf(Journal(path).load().undos), QStringList { QStringLiteral("kept") });
}
