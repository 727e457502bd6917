#include "platform/system_info.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every program of the product shows the same name, so the desktop program and
// pelnoctl describe the tunnel service's entry alike.
TEST(SystemInfo, DisplayNameIsTheProductsWhicheverProgramRuns)
{
    const QString before = QCoreApplication::applicationName();
    const QString product = SystemInfo::current().displayName();
    EXPECT_FALSE(product.isEmpty());
    for (const char *program : { "pelno", "pelnoctl", "pelno-tunneld", "" }) {
        QCoreApplication::setApplicationName(QString::fromLatin1(program));
        EXPECT_EQ(SystemInfo::current().displayName(), product) << program;
    }
    QCoreApplication::setApplicationName(before);
}
