#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>
#include <gtest/gtest.h>

// Writes a file for a test to read back; the path is returned.
inline QString writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(data);
    return path;
}

// A service started a moment ago makes its socket when it is ready: true once
// the file is there, false after five seconds.
inline bool waitForFile(const QString &path)
{
    for (int i = 0; i < 100 && !QFileInfo::exists(path); ++i)
        QThread::msleep(50);
    return QFileInfo::exists(path);
}
