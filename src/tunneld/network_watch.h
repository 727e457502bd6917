#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <map>
#include <memory>

class QSocketNotifier;

// Links that go up, down or away and default routes of the main tables that
// come or go in this network namespace, as netlink tells them.
class NetworkWatch : public QObject {
    Q_OBJECT
public:
    NetworkWatch();
    ~NetworkWatch() override;
    bool start();

signals:
    // A link is up or down now (running: has its carrier and is up), or gone.
    void linkChanged(const QString &name, bool running, bool gone);
    void defaultRouteChanged();

private:
    void read();

    static constexpr quint32 dumpSequence = 1; // the answer to the first look at the links
    int fd = -1;
    quint32 ownPort = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<int, bool> running; // by interface index
};
