/*
 * Checks the object that gets the tunnel service activated and tells the interface where the
 * service stands. `ensure()` first looks at the program's path, then joins or starts an activation
 * request, and its waiters end when the fake platform completes or fails that request. The same
 * answers move three states: waiting for approval, active, and service missing, which drives the
 * install guide. The fakes are shared by all objects in a test, so several cases build an object
 * of their own.
 */
#include "support/fake_activation.h"
#include "support/fake_system_info.h"
#include "support/fake_workspace.h"
#include "text/localized.h"
#include "vpn/async.h"
#include "vpn/tunnel_extension.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Expected for two causes: a path refused before any request is made, and error 3 from the
// platform.
const QString notInstalled = QStringLiteral(
    "Запустите установленный Pelno Test: только установленная программа может управлять туннелем.");

class TunnelExtensionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The expected messages are written out in Russian and some contain the program's name, so
        // both are fixed before a test starts.
        language.setChoice(QStringLiteral("ru"));
        system.name = QStringLiteral("Pelno Test");
    }
    void TearDown() override
    {
        extension.reset(); // waiters still pending end with a cancellation
        // Lets the cancelled waiters run to their end while the fakes still exist.
        idle(5);
    }

    InterfaceLanguage language;
    FakeSystemInfo system;
    FakeWorkspace workspace;
    FakeActivation activation;
    // Declared after the fakes its constructor takes: members are built in this order and
    // destroyed in reverse.
    std::unique_ptr<TunnelExtension> extension
        = std::make_unique<TunnelExtension>(activation, system, workspace, language);
};

} // namespace

TEST_F(TunnelExtensionTest, OnlyAnInstalledApplicationAsksForActivation)
{
    struct Case {
        const char *path;
        bool installed;
    };
    // The path has to begin with `/opt/pelno/`. Having it further inside is not enough, and
    // neither is the directory's name without the slash.
    const Case cases[] = {
        { "/opt/pelno/bin/pelno", true },
        { "/opt/pelno-old/bin/pelno", false }, // the prefix ends with its slash
        { "/home/user/opt/pelno/bin/pelno", false },
        { "/opt/pelno", false },
    };
    for (const auto &c : cases) {
        // A new object for each path, because a request left unanswered by the case before would
        // be shared instead of a new one being made. The path is set after construction, so
        // `ensure()` has to read it when it is called.
        TunnelExtension fresh(activation, system, workspace, language);
        system.path = QString::fromUtf8(c.path);
        activation.requests.clear();
        auto outcome = launch(fresh.ensure());
        idle(5);
        EXPECT_EQ(activation.requests.size(), c.installed ? 1 : 0) << c.path;
        if (!c.installed) {
            ASSERT_TRUE(outcome->done) << c.path;
            EXPECT_EQ(outcome->errorText(), notInstalled);
        } else {
            EXPECT_FALSE(outcome->done);
            EXPECT_EQ(activation.requests.first()->identifier, QStringLiteral("org.example.Pelno.vpntunnel"));
        }
    }
}

TEST_F(TunnelExtensionTest, WaitersShareOneRequestAndApprovalResumesThemAll)
{
    QSignalSpy approval(extension.get(), &TunnelExtension::awaitingApprovalChanged);
    auto first = launch(extension->ensure());
    auto second = launch(extension->ensure());
    ASSERT_EQ(activation.requests.size(), 1);

    // Starts as `cancel`, so `replace` can only come from the object's own reply.
    ActivationDelegate::ReplacementAction action = ActivationDelegate::ReplacementAction::cancel;
    ASSERT_TRUE(activation.askReplacement(&action));
    EXPECT_EQ(action, ActivationDelegate::ReplacementAction::replace);

    activation.needsApproval();
    EXPECT_TRUE(extension->awaitingApproval());
    activation.finish(ActivationDelegate::Result::completed);
    EXPECT_FALSE(extension->awaitingApproval());
    // One signal when the wait for approval begins and one when it ends.
    EXPECT_EQ(approval.count(), 2);
    ASSERT_TRUE(settle([&] { return first->done && second->done; }));
    EXPECT_TRUE(first->succeeded());
    EXPECT_TRUE(second->succeeded());
    EXPECT_TRUE(extension->active());

    // Once active, neither the location nor the system is asked again.
    system.path = QStringLiteral("/tmp/pelno");
    EXPECT_TRUE(finished(extension->ensure())->succeeded());
    EXPECT_EQ(activation.requests.size(), 1);
}

// One object goes through all the cases, so each failure has to leave it able to make a new
// request. Approval is asked for first every time, to see that a failure also ends that state.
TEST_F(TunnelExtensionTest, EveryFailedOutcomeReachesEveryWaiterAndAllowsANewRequest)
{
    const QString domain = QString::fromLatin1(ExtensionActivation::errorDomain);
    struct Case {
        // An installation that completes after a restart is still a failure for the waiters: they
        // get a message and the object does not become active.
        std::optional<SystemError> error; // absent: completes only after a restart
        QString message;
    };
    // The domain is looked at before the code: 13 asks the user to switch the service on, but the
    // same number from another domain shows that error's own text. Code 8 has no message of its
    // own and gets the general one with the number added.
    const Case cases[] = {
        { std::nullopt,
            QStringLiteral("Перезапустите службу туннеля pelno-tunneld, чтобы завершить установку.") },
        { SystemError(domain, 11, "Canceled"), QStringLiteral("Подключение к службе туннеля отменено.") },
        { SystemError(domain, 12, "Superseded"), QStringLiteral("Подключение к службе туннеля отменено.") },
        { SystemError(domain, 13, "Authorization"),
            QStringLiteral("Включите службу туннеля Pelno Test и подключитесь снова.") },
        { SystemError(domain, 3, "Location"), notInstalled },
        { SystemError(domain, 8, "Code signature invalid"),
            QStringLiteral("Служба туннеля недоступна: Code signature invalid [8]") },
        { SystemError("org.freedesktop.DBus.Error", 13, "Service unknown"),
            QStringLiteral("Service unknown") },
    };
    for (const auto &c : cases) {
        // Counted before the two waiters start, so the check at the end shows that they shared one
        // new request.
        const auto requestsBefore = activation.requests.size();
        auto first = launch(extension->ensure());
        auto second = launch(extension->ensure());
        activation.needsApproval();
        if (c.error)
            activation.fail(*c.error);
        else
            activation.finish(ActivationDelegate::Result::willCompleteAfterReboot);
        ASSERT_TRUE(settle([&] { return first->done && second->done; }));
        EXPECT_EQ(first->errorText(), c.message);
        EXPECT_EQ(second->errorText(), c.message);
        EXPECT_FALSE(extension->awaitingApproval());
        EXPECT_FALSE(extension->active());
        EXPECT_EQ(activation.requests.size(), requestsBefore + 1) << qPrintable(c.message);
    }
}

TEST_F(TunnelExtensionTest, CancelEndsTheWaitersAndIgnoresTheRequestsLateAnswers)
{
    auto waiting = launch(extension->ensure());
    activation.needsApproval();
    extension->cancel();
    EXPECT_FALSE(extension->awaitingApproval());
    ASSERT_TRUE(settle([&] { return waiting->done; }));
    EXPECT_TRUE(waiting->cancelled());

    // The abandoned request completes later; a new attempt still has its own.
    auto next = launch(extension->ensure());
    // The cancelled request is not reused, although the platform has not answered it yet.
    ASSERT_EQ(activation.requests.size(), 2);
    // Index 0 is the abandoned request. Its approval and its completion must touch neither the
    // state nor the new waiter.
    activation.needsApproval(0);
    activation.finish(ActivationDelegate::Result::completed, 0);
    idle(5);
    EXPECT_FALSE(extension->awaitingApproval());
    EXPECT_FALSE(extension->active());
    EXPECT_FALSE(next->done);

    // Given without an index, this error reaches the second request and ends its waiter, which
    // shows that the late answers did not break it.
    activation.fail(SystemError(ExtensionActivation::errorDomain, 13, "x"));
    ASSERT_TRUE(settle([&] { return next->done; }));
    EXPECT_FALSE(next->succeeded());
}

TEST_F(TunnelExtensionTest, AnswersAfterTheObjectIsGoneAreDropped)
{
    auto waiting = launch(extension->ensure());
    extension.reset();
    // False means that nobody took the answer: the request outlives the object, which therefore
    // must not be called any more.
    EXPECT_FALSE(activation.finish(ActivationDelegate::Result::completed));
    ASSERT_TRUE(settle([&] { return waiting->done; }));
    EXPECT_TRUE(waiting->cancelled());
}

TEST_F(TunnelExtensionTest, OpenSettingsOpensTheAddressWhenThereIsOne)
{
    extension->openSettings();
    EXPECT_EQ(workspace.opened, QList<QUrl> { system.settingsAddress });

    system.settingsAddress = QUrl();
    extension->openSettings();
    // Still the one address from before: an empty one is not passed on to be opened.
    EXPECT_EQ(workspace.opened.size(), 1);
}

// The install guide follows the service: shown while it is not installed or
// not running, whatever the copy of the program; a refused account is told
// its group instead. Failed activations that say where the service stands
// move the guide; the others leave it as it was.
TEST_F(TunnelExtensionTest, TheInstallGuideFollowsWhatThePlatformSeesOfTheService)
{
    using Presence = ExtensionActivation::Presence;
    struct Start {
        Presence presence;
        bool guide;
    };
    const Start starts[] = {
        { Presence::reachable, false },
        { Presence::absent, true },
        { Presence::notListening, true },
        { Presence::notPermitted, false },
    };
    const QString installedPath = system.path;
    // Unlike activation, the guide does not depend on the path, so an installed copy and one run
    // from a build directory give the same result.
    for (const QString &path :
        { installedPath, QStringLiteral("/home/user/src/pelno/build/default/src/desktop/pelno") })
        for (const Start &c : starts) {
            system.path = path;
            // Set before the object is built, because the guide has to be right from the start,
            // without `ensure()` or a refresh.
            activation.seen = c.presence;
            TunnelExtension fresh(activation, system, workspace, language);
            EXPECT_EQ(fresh.serviceMissing(), c.guide) << int(c.presence) << " " << qPrintable(path);
        }
    // Needed by the cases below: from the other path `ensure()` would be refused before it made a
    // request, and there would be nothing to fail or finish.
    system.path = installedPath;

    const QString domain = QString::fromLatin1(ExtensionActivation::errorDomain);
    struct Outcome {
        const char *name;
        bool missingBefore;
        std::optional<SystemError> error; // nullopt: activated
        bool missingAfter;
    };
    // Codes 4 and 1 say the service is missing, 10 says it is there but refuses the account. Code
    // 9 tells neither, so it is tried from both states and must keep each. Code 4 from another
    // domain also changes nothing.
    const Outcome outcomes[] = {
        { "no socket", false, SystemError(domain, 4, "no socket"), true },
        { "nobody listens", false, SystemError(domain, 1, "not running"), true },
        { "refused", true, SystemError(domain, 10, "group"), false },
        { "no answer", true, SystemError(domain, 9, "silent"), true },
        { "no answer while running", false, SystemError(domain, 9, "silent"), false },
        { "another domain, same code", false, SystemError("org.freedesktop.DBus.Error", 4, "x"), false },
        { "started meanwhile", true, std::nullopt, false },
    };
    for (const Outcome &c : outcomes) {
        SCOPED_TRACE(c.name);
        activation.seen = c.missingBefore ? Presence::absent : Presence::reachable;
        TunnelExtension own(activation, system, workspace, language);
        QSignalSpy changed(&own, &TunnelExtension::serviceMissingChanged);
        auto outcome = launch(own.ensure());
        if (c.error)
            activation.fail(*c.error);
        else
            activation.finish(ActivationDelegate::Result::completed);
        ASSERT_TRUE(settle([&] { return outcome->done; }));
        EXPECT_EQ(own.serviceMissing(), c.missingAfter);
        // The signal is for a change of state: "no answer" goes from missing to missing and has to
        // stay quiet.
        EXPECT_EQ(changed.size(), c.missingBefore != c.missingAfter ? 1 : 0);
    }

    // Looking again sees a service started or stopped since.
    activation.seen = Presence::absent;
    QSignalSpy changed(extension.get(), &TunnelExtension::serviceMissingChanged);
    extension->refreshPresence();
    EXPECT_TRUE(extension->serviceMissing());
    activation.seen = Presence::reachable;
    extension->refreshPresence();
    EXPECT_FALSE(extension->serviceMissing());
    // One signal for each of the two refreshes, as each of them turned the state round.
    EXPECT_EQ(changed.size(), 2);
}
