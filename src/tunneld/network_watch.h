#pragma once

#include <QObject>
#include <QString>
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

    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<int, bool> running; // by interface index
};
