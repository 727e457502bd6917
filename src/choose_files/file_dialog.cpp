#include "choose_files/file_dialog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWindow>

namespace FileDialog {

std::optional<Request> read(const QStringList &arguments)
{
    // Not -title, -name, -display and the like: Qt's X11 platform takes those
    // from the command line before the program sees them.
    QCommandLineParser parser;
    const QCommandLineOption title(QStringLiteral("dialog-title"), {}, QStringLiteral("text"));
    const QCommandLineOption filter(QStringLiteral("name-filter"), {}, QStringLiteral("filter"));
    const QCommandLineOption folder(QStringLiteral("start-folder"), {}, QStringLiteral("path"));
    const QCommandLineOption language(QStringLiteral("interface-language"), {}, QStringLiteral("code"));
    const QCommandLineOption parent(QStringLiteral("transient-for"), {}, QStringLiteral("window"));
    parser.addOptions({ title, filter, folder, language, parent });
    if (!parser.parse(QStringList { QStringLiteral("pelno-choose-files") } + arguments)) return std::nullopt;
    if (!parser.positionalArguments().isEmpty()) return std::nullopt;
    Request request { parser.value(title), parser.values(filter), parser.value(folder),
        parser.value(language) };
    if (parser.isSet(parent)) {
        bool number = false;
        request.parent = parser.value(parent).toULongLong(&number);
        if (!number) return std::nullopt;
    }
    return request;
}

std::unique_ptr<QTranslator> installQtTranslations(const QString &language)
{
    // Where and under which name the desktop program reads them too.
    auto table = std::make_unique<QTranslator>();
    if (language.isEmpty()
        || !table->load(
            QStringLiteral("qtbase_%1").arg(language), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    QCoreApplication::installTranslator(table.get());
    return table;
}

std::unique_ptr<QFileDialog> make(const Request &request)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, request.title, request.folder);
    // A platform dialog of unknown make stays out: this one is known to work.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(request.nameFilters);
    return dialog;
}

QStringList run(QFileDialog &dialog, unsigned long long parent)
{
    // Over X11 the window manager keeps the dialog above the window it belongs to.
    std::unique_ptr<QWindow> owner;
    if (parent != 0 && QGuiApplication::platformName() == QLatin1String("xcb"))
        owner.reset(QWindow::fromWinId(WId(parent)));
    if (owner) {
        dialog.setWindowModality(Qt::WindowModal);
        dialog.winId();
        dialog.windowHandle()->setTransientParent(owner.get());
    }
    QStringList chosen;
    QObject::connect(
        &dialog, &QFileDialog::filesSelected, &dialog, [&](const QStringList &paths) { chosen = paths; });
    dialog.exec();
    if (owner) dialog.windowHandle()->setTransientParent(nullptr);
    return chosen;
}

} // namespace FileDialog
