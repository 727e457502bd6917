#include <QCoreApplication>
#include <gmock/gmock.h>

namespace {

// Objects a test destroyed let their waiting coroutines go on the next turn
// of the loop; that turn comes after each test, so no frame outlives it.
class LoopTurnAfterEachTest : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &) override
    {
        // Objects handed to deleteLater go too: a client deleted so lets its callers go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace

// Every test runs with an application object, so event loops, timers and
// network access work as they do in the programs.
int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new LoopTurnAfterEachTest);
    return RUN_ALL_TESTS();
}
