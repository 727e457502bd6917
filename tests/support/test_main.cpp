#include <QCoreApplication>
#include <gmock/gmock.h>

// Every test runs with an application object, so event loops, timers and
// network access work as they do in the programs.
int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
