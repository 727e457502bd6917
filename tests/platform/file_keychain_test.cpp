/*
 * Tests what is particular to keeping secrets in files: access modes, leftovers of a broken write,
 * errors of the file system and the choice of the default folder. The fixture gives each test a
 * store in its own temporary folder, and the tests then prepare or inspect the files behind the
 * store's back through folder() and itemPath(). The last test needs no store and changes
 * environment variables of the process instead.
 */
#include "platform/linux/file_keychain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString service = QStringLiteral("org.pelno.test");
const QString account = QStringLiteral("profiles-v1");

// Masking with 07777 drops the file type, so a regular file's 0100600 becomes 0600. If stat fails,
// the zeroed struct gives 0 after the failure is recorded. EXPECT is needed here, as ASSERT works
// only in functions returning void.
mode_t modeOf(const QString &path)
{
    struct stat info { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// The temporary folder must be declared before the keychain, whose path is built from it. Neither
// "share" nor "pelno" exists at first, so the first add() has to create both levels.
class FileKeychainTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temporary.isValid()); }
    QTemporaryDir temporary;
    FileKeychain keychain { temporary.filePath(QStringLiteral("share/pelno")) };
};

TEST_F(FileKeychainTest, OnlyTheUserCanReachTheData)
{
    // A permissive umask must not leak into the store.
    const mode_t previous = ::umask(0);
    // The umask belongs to the whole process, so it is put back before an ASSERT can leave the
    // test.
    const auto status = keychain.add(service, account, "secret");
    ::umask(previous);
    ASSERT_TRUE(status.ok()) << status.description.toStdString();
    EXPECT_EQ(modeOf(keychain.folder()), 0700u);
    EXPECT_EQ(modeOf(keychain.itemPath(service, account)), 0600u);
    // An update may put a new file in place of the old one, so the mode is checked again.
    ASSERT_TRUE(keychain.update(service, account, "newer").ok());
    EXPECT_EQ(modeOf(keychain.itemPath(service, account)), 0600u);
}

TEST_F(FileKeychainTest, ExistingFolderIsClosedToOthers)
{
    ASSERT_TRUE(QDir().mkpath(keychain.folder()));
    // The explicit chmod makes the starting mode 0755 whatever umask the tests run under.
    ASSERT_EQ(::chmod(QFile::encodeName(keychain.folder()).constData(), 0755), 0);
    ASSERT_TRUE(keychain.add(service, account, "secret").ok());
    EXPECT_EQ(modeOf(keychain.folder()), 0700u);
}

TEST_F(FileKeychainTest, InterruptedWriteLeavesTheOldDataAndNoTrace)
{
    ASSERT_TRUE(keychain.add(service, account, "old record").ok());
    // What a crash in the middle of a write leaves behind: a partial temporary file.
    const QString path = keychain.itemPath(service, account);
    QFile partial(path + QStringLiteral(".new"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("{\"half");
    partial.close();

    EXPECT_EQ(keychain.read(service, account).data, QByteArray("old record"));
    // The leftover ".new" file must neither block the next write nor survive it.
    ASSERT_TRUE(keychain.update(service, account, "new record").ok());
    EXPECT_EQ(keychain.read(service, account).data, QByteArray("new record"));
    EXPECT_EQ(QDir(keychain.folder()).entryList(QDir::Files), QStringList { QFileInfo(path).fileName() });
}

TEST_F(FileKeychainTest, UnwritablePlaceFailsWithDescriptionAndKeepsNothing)
{
    // A file where the folder should be: fails even for root.
    QFile blocker(temporary.filePath(QStringLiteral("share")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const auto added = keychain.add(service, account, "secret");
    // "share" is now a file, so "share/pelno" cannot be created.
    EXPECT_EQ(added.code, Keychain::ioError);
    EXPECT_FALSE(added.description.isEmpty());
    EXPECT_FALSE(added.description.contains(QStringLiteral("secret")));
    // A path blocked by a file counts as a missing item, unlike the unreadable item in the next
    // test.
    EXPECT_EQ(keychain.read(service, account).status.code, Keychain::itemNotFound);
    EXPECT_FALSE(keychain.holds(service, account));
}

TEST_F(FileKeychainTest, UnreadableItemIsAFailureNotAMissingItem)
{
    // A folder in the item's place cannot be read as data.
    ASSERT_TRUE(QDir().mkpath(keychain.itemPath(service, account)));
    const auto reading = keychain.read(service, account);
    EXPECT_NE(reading.status.code, Keychain::success);
    EXPECT_NE(reading.status.code, Keychain::itemNotFound);
    EXPECT_FALSE(reading.status.description.isEmpty());
    // holds() reports that something is there even when read() fails, so a damaged item is not
    // mistaken for an absent one.
    EXPECT_TRUE(keychain.holds(service, account));
}

TEST(FileKeychainFolder, FollowsXdgDataHomeElseHome)
{
    // The checks below are EXPECTs, so the test reaches the restoring lines even after a mismatch.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME"), savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    qputenv("XDG_DATA_HOME", "/data/elsewhere");
    EXPECT_EQ(FileKeychain::defaultFolder(), QStringLiteral("/data/elsewhere/pelno"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(FileKeychain::defaultFolder(), QStringLiteral("/home/someone/.local/share/pelno"));
    qputenv("HOME", savedHome);
    // A null array means the variable was unset, which differs from set but empty; the two are
    // restored differently.
    savedData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", savedData);
}

} // namespace
