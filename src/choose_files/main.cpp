// pelno-choose-files: the desktop program's fallback file chooser.
//
//   pelno-choose-files --dialog-title TEXT [--name-filter "NAME (*.a *.b)"]...
//                      --start-folder PATH [--interface-language CODE] [--transient-for XID]
//
// Prints the chosen paths, each ended by a NUL, on standard output; exits 0
// when files were chosen, 1 when the user cancelled, 2 on a wrong command line.
#include "choose_files/file_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTranslator>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const auto request = FileDialog::read(QApplication::arguments().mid(1));
    if (!request) {
        std::fprintf(stderr,
            "usage: pelno-choose-files --dialog-title TEXT [--name-filter FILTER]... --start-folder PATH "
            "[--interface-language CODE] [--transient-for XID]\n");
        return 2;
    }
    const auto translations = FileDialog::installQtTranslations(request->language);
    const auto dialog = FileDialog::make(*request);
    const QStringList chosen = FileDialog::run(*dialog, request->parent);
    if (chosen.isEmpty()) return 1;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) return 1;
    for (const QString &path : chosen) {
        out.write(QFile::encodeName(path));
        out.write("\0", 1);
    }
    return out.flush() ? 0 : 1;
}
