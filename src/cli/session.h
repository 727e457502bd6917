#pragma once

#include "app/controller.h"
#include "platform/keychain.h"
#include "platform/linux/vpn_platform.h"
#include "platform/workspace.h"

#include <QCoroTask>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The objects a pelnoctl command works on: the store in the keychain the
// machine uses, the tunnel service's client, and the controller over both.
// A command is short-lived, so the controller's periodic loop is not run;
// the command calls the steps it needs.
class Session {
public:
    // `language` is the --lang choice; it wins over the stored one.
    explicit Session(std::optional<QString> language);
    ~Session();

    Controller &controller() { return *controller_; }
    Model &model() { return controller_->model(); }
    VPN &vpn() { return controller_->vpn(); }

    // Returns once everything asked of the store so far is stored and published.
    void settle();
    // Loads the tunnel service's entry; the failure text, empty on success.
    QString restore();
    // Lets go of a tunnel whose server is no longer usable and returns once it
    // is down, so the next command finds it stopped. After restore().
    void letGoOfGone();

    // The warning of the last connect that reached its server, for `status`
    // in a later process; empty forgets it. Kept in the runtime folder (else
    // the file store's folder): it holds no secret, only names of the split list.
    void keepConnectWarning(const QString &warning);
    QString connectWarning() const;

private:
    class QuietWorkspace : public Workspace {
    public:
        bool open(const QUrl &) override { return false; } // no desktop to open it on
    };

    std::unique_ptr<Keychain> keychain_;
    VpnPlatform::Objects platform_;
    QuietWorkspace workspace_;
    std::unique_ptr<Controller> controller_;
};

// Runs the event loop until the condition holds or the time is up; true when it holds.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit);

// Runs a task to its end; the exception it ended with, or null.
std::exception_ptr finish(QCoro::Task<> task);
