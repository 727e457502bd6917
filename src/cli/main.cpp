#include "cli/commands.h"
#include "text/localized.h"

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
    { "status", "", QT_TRANSLATE_NOOP("Pelno", "показать состояние VPN, выбранный сервер и сообщения"),
        statusCommand },
    { "list", "", QT_TRANSLATE_NOOP("Pelno", "показать серверы"), listCommand },
    { "add", " TEXT|FILE|- [FILE...]",
        QT_TRANSLATE_NOOP("Pelno",
            "добавить ссылку подписки, ключ vpn:// или конфиг (текстом, файлами или со стандартного ввода)"),
        addCommand },
    { "select", " ID", QT_TRANSLATE_NOOP("Pelno", "выбрать сервер (подключённый VPN переходит на него)"),
        selectCommand },
    { "connect", " [ID]",
        QT_TRANSLATE_NOOP(
            "Pelno", "подключиться к выбранному или указанному серверу и дождаться ответа сервера"),
        connectCommand },
    { "disconnect", "", QT_TRANSLATE_NOOP("Pelno", "отключить VPN"), disconnectCommand },
    { "refresh", "", QT_TRANSLATE_NOOP("Pelno", "обновить подписки"), refreshCommand },
    { "remove", " ID", QT_TRANSLATE_NOOP("Pelno", "удалить свой сервер или подписку"), removeCommand },
    { "rename", " ID NAME", QT_TRANSLATE_NOOP("Pelno", "переименовать свой сервер"), renameCommand },
    { "log", "", QT_TRANSLATE_NOOP("Pelno", "показать журнал туннеля"), logCommand },
    { "erase", " --yes", QT_TRANSLATE_NOOP("Pelno", "удалить повреждённые сохранённые данные"),
        eraseCommand },
    { "options", " [set NAME VALUE]",
        // clang-format off
        QT_TRANSLATE_NOOP("Pelno", "показать или изменить параметры: auto-connect, kill-switch, custom-dns (on|off), dns АДРЕСА, split (off|only|except)"),
        // clang-format on
        optionsCommand },
    { "routes", " [add|remove ENTRY]",
        QT_TRANSLATE_NOOP("Pelno", "показать или изменить список раздельного туннелирования"),
        routesCommand },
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
        out << "  " << head.leftJustified(26) << ' ' << localized(command.summary) << '\n';
    }
}

int helpCommand(const CommandIO &io)
{
    printUsage(io.out);
    return 0;
}

void printCommandHelp(const Command &command, QTextStream &out)
{
    const QString head = QLatin1StringView(command.name) + QLatin1StringView(command.arguments);
    out << localized("Использование: pelnoctl [--lang ru|en] %@", head) << '\n'
        << localized(command.summary) << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);

    std::optional<QString> language;
    if (args.size() >= 2 && args[0] == QLatin1String("--lang")) {
        if (!supportedLanguages.contains(args[1])) {
            err << localized("Неизвестный язык: %@", args[1]) << '\n';
            return 1;
        }
        language = args[1];
        InterfaceLanguage::application().setChoice(language);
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
        if (args.contains(QLatin1String("--help"))) {
            printCommandHelp(command, out);
            return 0;
        }
        const int status = command.run(CommandIO { args, out, err, language });
        if (status != 2) return status;
        // The command was given arguments it does not take.
        printUsage(err);
        return 2;
    }
    err << localized("Неизвестная команда: %@", name) << '\n';
    printUsage(err);
    return 1;
}
