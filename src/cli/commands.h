#pragma once

#include <QStringList>
#include <QTextStream>
#include <optional>

// One pelnoctl command: its arguments after the command word, the two output
// streams and the --lang choice; returns the exit status (2: wrong arguments).
struct CommandIO {
    QStringList args;
    QTextStream &out;
    QTextStream &err;
    std::optional<QString> language;
};

int inspectCommand(const CommandIO &io);

// On the store and the tunnel service (store_commands.cpp).
int statusCommand(const CommandIO &io);
int listCommand(const CommandIO &io);
int addCommand(const CommandIO &io);
int removeCommand(const CommandIO &io);
int renameCommand(const CommandIO &io);
int refreshCommand(const CommandIO &io);
int eraseCommand(const CommandIO &io);
int optionsCommand(const CommandIO &io);
int routesCommand(const CommandIO &io);

// On the tunnel (tunnel_commands.cpp).
int selectCommand(const CommandIO &io);
int connectCommand(const CommandIO &io);
int disconnectCommand(const CommandIO &io);
int logCommand(const CommandIO &io);

// Names from the store or from keys written by others: one record per line.
QString oneLine(QString text);
