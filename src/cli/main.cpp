#include "app/language.h"
#include "cli/commands.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

struct Command {
    const char *name;
    const char *arguments;
    const char *summary; // translation key
    int (*run)(const CommandIO &);
};

int helpCommand(const CommandIO &);

const Command commands[] = {
    { "help", "", QT_TRANSLATE_NOOP("Pelno", "показать эту справку"), helpCommand },
    { "inspect", " [FILE|-]",
        QT_TRANSLATE_NOOP("Pelno", "показать профили из файла или стандартного ввода, ничего не сохраняя"),
        inspectCommand },
};

void printUsage(QTextStream &out)
{
    out << localized("Использование: pelnoctl [--lang ru|en] КОМАНДА [АРГУМЕНТЫ]") << '\n'
        << localized("Команды:") << '\n';
    for (const Command &command : commands) {
        const QString head = QLatin1StringView(command.name) + QLatin1StringView(command.arguments);
        out << "  " << head.leftJustified(18) << ' ' << localized(command.summary) << '\n';
    }
}

int helpCommand(const CommandIO &io)
{
    printUsage(io.out);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (args.size() >= 2 && args[0] == QLatin1String("--lang")) {
        if (!supportedLanguages.contains(args[1])) {
            err << localized("Неизвестный язык: %@", args[1]) << '\n';
            return 1;
        }
        setPreferredLanguage(args[1]);
        args = args.mid(2);
    }

    if (args.isEmpty()) {
        printUsage(err);
        return 1;
    }
    QString name = args.takeFirst();
    if (name == QLatin1String("--help")) name = QStringLiteral("help");
    for (const Command &command : commands) {
        if (name != QLatin1StringView(command.name)) continue;
        const int status = command.run(CommandIO { args, out, err });
        if (status != 2) return status;
        // The command was given arguments it does not take.
        printUsage(err);
        return 2;
    }
    err << localized("Неизвестная команда: %@", name) << '\n';
    printUsage(err);
    return 1;
}
