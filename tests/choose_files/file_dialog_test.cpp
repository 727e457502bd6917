/*
 * Tests the file chooser in its three steps: a request is read from command-line arguments, a
 * dialog is built from the request, and run() shows it and returns the chosen paths. As run() does
 * not return until the dialog closes, a test schedules its key presses beforehand with
 * whenShown(), whose timers fire while run() waits. The program has its own main(), because
 * widgets need a QApplication before any test starts.
 */
#include "choose_files/file_dialog.h"
#include "ui/file_picker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Does `act` with the dialog once it is on screen, while run() waits for it;
// a dialog still open after 20 s is a failure, and is closed.
void whenShown(QFileDialog &dialog, std::function<void(QFileDialog &)> act)
{
    // The dialog is the timer's context, so the callback is dropped if the dialog is destroyed
    // first. One that is closed but still exists is passed over by the visibility check.
    QTimer::singleShot(20000, &dialog, [&dialog] {
        if (!dialog.isVisible()) return;
        ADD_FAILURE() << "the dialog did not close";
        dialog.reject();
    });
    auto *poll = new QTimer(&dialog);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, act] {
        if (!dialog.isVisible()) return;
        // Stopped before `act`, which may itself run the event loop, as qWaitFor() does below: a
        // timer still ticking every 20 ms would start `act` again inside itself.
        poll->stop();
        act(dialog);
    });
    poll->start();
}

} // namespace

// What the desktop program asks is what the chooser reads.
TEST(FileDialogTest, ReadsTheRequestTheDesktopProgramWrites)
{
    // The arguments come from the real FilePicker, not from a copy, so a change on one side that
    // the other does not follow fails here.
    const FilePicker picker;
    const auto request = FileDialog::read(picker.programArguments());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->title, QStringLiteral("Открыть файл…"));
    EXPECT_EQ(request->nameFilters,
        QStringList(
            { "Конфигурации, ключи и QR-коды (*.conf *.txt *.vpn *.png *.jpg *.jpeg)", "Все файлы (*)" }));
    EXPECT_EQ(request->folder, QDir::homePath());
    EXPECT_EQ(request->language, QStringLiteral("ru"));
    EXPECT_EQ(request->parent, 0u);

    const auto parented
        = FileDialog::read({ "--dialog-title", "T", "--start-folder", "/tmp", "--transient-for", "4194311" });
    ASSERT_TRUE(parented);
    EXPECT_EQ(parented->parent, 4194311u);
    // A window id that is no number, a stray word and an unknown option: the whole request is
    // refused, rather than the bad part ignored.
    for (const QStringList &wrong : { QStringList { "--transient-for", "window" },
             QStringList { "--dialog-title", "T", "stray" }, QStringList { "--colour" } })
        EXPECT_FALSE(FileDialog::read(wrong)) << qPrintable(wrong.join(u' '));
}

TEST(FileDialogTest, ShowsTheDialogInTheLanguageAndChoosesTheNamedFiles)
{
    const struct {
        const char *language, *cancel;
    } cases[] = { { "ru", "Отмена" }, { "en", "Cancel" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // The files may be empty but must exist, because the ExistingFiles mode does not accept
        // names that are not there.
        for (const char *name : { "a.conf", "b.conf" }) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const FileDialog::Request request { "Открыть файл…",
            { "Конфигурации, ключи и QR-коды (*.conf *.txt *.vpn *.png *.jpg *.jpeg)", "Все файлы (*)" },
            folder.path(), QString::fromLatin1(c.language) };
        // Installed before make(), since the dialog takes its button texts when it is built.
        // English is the language of Qt's source texts, so a translation is demanded for Russian
        // alone.
        const auto translations = FileDialog::installQtTranslations(request.language);
        if (request.language == QLatin1String("ru")) ASSERT_TRUE(translations);
        const auto dialog = FileDialog::make(request);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Открыть файл…"));
        // Both paths are resolved first, as the temporary folder may be reached through a symbolic
        // link.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // The steps below look up Qt's own child widgets, which a native dialog would not have.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->nameFilters(), request.nameFilters);
        // Qt's own texts come in the language asked.
        const auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel));

        // Two names in the name field and Return: both are chosen. The names
        // are put in whole: typed one key at a time, they race the field's
        // completer and the list's selection, which the folder's background
        // read updates, and a slow machine loses keys to them.
        whenShown(*dialog, [](QFileDialog &shown) {
            auto *name = shown.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            const auto *files = shown.findChild<QFileSystemModel *>();
            if (!name || !files) {
                ADD_FAILURE() << "no name field";
                // Closes the dialog at once, so that run() returns now and not after the 20 s
                // limit.
                shown.reject();
                return;
            }
            const QString folder = shown.directory().absolutePath();
            // The model reads the folder in the background; Return is pressed once both files are
            // listed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return files->rowCount(files->index(folder)) == 2; }, 10000));
            name->setFocus();
            // Several names are written in this field each in double quotes, with a space between
            // them.
            name->setText(QStringLiteral("\"a.conf\" \"b.conf\""));
            QTest::keyClick(name, Qt::Key_Return);
        });
        EXPECT_EQ(FileDialog::run(*dialog, 0),
            QStringList({ folder.filePath("a.conf"), folder.filePath("b.conf") }));
    }
}

// A cancelled dialog gives an empty list, which is how the caller tells it from a choice.
TEST(FileDialogTest, EscapeChoosesNothing)
{
    const auto dialog = FileDialog::make({ "Открыть файл…", { "Все файлы (*)" }, QDir::homePath(), "ru" });
    whenShown(*dialog, [](QFileDialog &shown) { QTest::keyClick(&shown, Qt::Key_Escape); });
    EXPECT_TRUE(FileDialog::run(*dialog, 0).isEmpty());
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Qt picks its platform when the QApplication is constructed, so this comes first. A value
    // already set is kept, which allows a run on a real screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
