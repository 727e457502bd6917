#include "app/language.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

void printUsage(QTextStream &out)
{
    out << localized("Использование: pelnoctl [--lang ru|en] КОМАНДА [АРГУМЕНТЫ]") << '\n'
        << localized("Команды:") << '\n'
        << "  help    " << localized("показать эту справку") << '\n';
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

    if (args.isEmpty() || args[0] == QLatin1String("help") || args[0] == QLatin1String("--help")) {
        printUsage(out);
        return args.isEmpty() ? 1 : 0;
    }
    err << localized("Неизвестная команда: %@", args[0]) << '\n';
    printUsage(err);
    return 1;
}
