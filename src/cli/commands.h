#pragma once

#include <QStringList>
#include <QTextStream>

// One pelnoctl command: its arguments after the command word, the two output
// streams; returns the exit status.
struct CommandIO {
    QStringList args;
    QTextStream &out;
    QTextStream &err;
};

int inspectCommand(const CommandIO &io);
