#pragma once

#include <QStringList>
#include <memory>
#include <optional>

class QFileDialog;
class QTranslator;

// The file chooser the add sheet falls back to when no desktop portal
// answers: Qt Widgets' own QFileDialog, shown by the separate program
// pelno-choose-files so that the desktop program needs no Widgets.
namespace FileDialog {

// What the program is asked on its command line (FilePicker writes it).
struct Request {
    QString title;
    QStringList nameFilters; // "Name (*.a *.b)"
    QString folder;
    QString language; // "ru", "en": Qt's own texts follow it
    unsigned long long parent = 0; // the X window the dialog belongs to, 0 none
    bool operator==(const Request &) const = default;
};

// Null when the arguments (without the program's name) are not a request.
std::optional<Request> read(const QStringList &arguments);

// Qt's translations of the language, installed into the application while
// the result lives; null when Qt has no table for it.
std::unique_ptr<QTranslator> installQtTranslations(const QString &language);

// The dialog as the add sheet shows it: several existing files, opened from
// the folder, with the name filters, non-native.
std::unique_ptr<QFileDialog> make(const Request &request);

// Shows the dialog for its parent window until the user chooses or cancels;
// the paths chosen, none when cancelled.
QStringList run(QFileDialog &dialog, unsigned long long parent);

} // namespace FileDialog
