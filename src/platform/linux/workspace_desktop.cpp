#include "platform/workspace.h"

#include <QDesktopServices>

namespace {

class DesktopWorkspace final : public Workspace {
public:
    bool open(const QUrl &address) override { return QDesktopServices::openUrl(address); }
};

} // namespace

Workspace &Workspace::desktop()
{
    static DesktopWorkspace workspace;
    return workspace;
}
