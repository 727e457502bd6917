#pragma once

#include "platform/workspace.h"

#include <QList>

// Records the addresses it is asked to open.
class FakeWorkspace : public Workspace {
public:
    QList<QUrl> opened;
    bool opens = true;

    bool open(const QUrl &address) override
    {
        opened << address;
        return opens;
    }
};
