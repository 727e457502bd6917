#pragma once

#include <QUrl>

// Hands addresses to the desktop (a browser, a settings application).
class Workspace {
public:
    virtual ~Workspace() = default;
    // False when nothing could open the address.
    virtual bool open(const QUrl &address) = 0;

    static Workspace &desktop();
};
