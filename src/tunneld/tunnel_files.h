#pragma once

#include <QByteArray>
#include <QString>

// File checks and writes the tunnel's steps share.
namespace TunnelFiles {

bool isExecutable(const QString &path);
bool writeFile(const QString &path, const QByteArray &content);

} // namespace TunnelFiles
