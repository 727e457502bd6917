// The Linux VPN platform against a scripted stand-in of pelno-tunneld's socket:
// how it maps the protocol, and that no call outlives a service that is gone
// or silent.
#include "platform/linux/tunnel_client.h"
#include "platform/linux/vpn_platform.h"
#include "platform/tunnel_connection.h"
#include "support/unix_address.h"
#include "vpn/async.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Answers each request as its operation's script says.
class ScriptedService : public QObject {
public:
    // A default Action is silent with an empty body and no events, so a script that returns
    // `Action {}` leaves its request unanswered on an open socket.
    struct Action {
        enum Kind { reply, close, silent } kind = silent;
        QJsonObject body; // merged into {"id":…, "ok":true}
        // Written before the kind is looked at, so events go out ahead of a reply, a close or a
        // silence alike.
        QList<QJsonObject> eventsBefore;
    };
    using Script = std::function<Action(const QJsonObject &request)>;

    // Sent as the first line of a new connection. It is read when the client connects, so a test
    // that wants another greeting must set it before that.
    QByteArray greeting = R"({"protocol":"pelno-tunneld","version":1})";
    // Keyed by the request's "op" and looked up afresh for each request, so a test can swap a
    // script while a client stays connected.
    std::map<QString, Script> scripts;
    // A request is added before its script runs, so those that are closed on or left unanswered
    // are recorded too.
    QList<QJsonObject> requests;

    bool listen(const QString &path)
    {
        // The handler is connected before listening starts, so no client can arrive unnoticed. One
        // signal may stand for several waiting clients, hence the loop until
        // nextPendingConnection() returns null.
        connect(&server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = server.nextPendingConnection()) {
                socket->write(greeting + '\n');
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
                // Deletion is deferred because disconnected can be emitted while read() or
                // hangUp() is still using the socket.
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server.listen(path);
    }

    // Closes every connection, as a service that stops does.
    void hangUp()
    {
        // Closing the server stops new clients but leaves accepted sockets open. They are children
        // of the server, which is how the loop below finds them.
        server.close();
        for (QLocalSocket *socket : server.findChildren<QLocalSocket *>())
            socket->disconnectFromServer();
    }

    // The body is copied into the script, so the caller's object may go away. The same answer is
    // given however often the operation is asked.
    static Script replying(QJsonObject body)
    {
        return [body](const QJsonObject &) { return Action { Action::reply, body }; };
    }
    static Script closing()
    {
        return [](const QJsonObject &) { return Action { Action::close }; };
    }

private:
    void read(QLocalSocket *socket)
    {
        // One readyRead may bring several requests or half of one. Whole lines are handled in
        // turn, and a partial line stays buffered until the rest arrives.
        while (socket->canReadLine()) {
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            requests << request;
            const auto script = scripts.find(request.value("op").toString());
            // An operation without a script gets the default Action and is never answered, so a
            // forgotten script shows up as a call that times out, not as an error reply.
            const Action action = script == scripts.end() ? Action {} : script->second(request);
            for (const QJsonObject &event : action.eventsBefore)
                socket->write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
            if (action.kind == Action::close) {
                // Pending writes, such as the events above, are still sent before the socket
                // closes. Returning leaves any further requests on this connection unread.
                socket->disconnectFromServer();
                return;
            }
            if (action.kind == Action::silent) continue;
            QJsonObject reply = action.body;
            // The request's own id goes back, replacing one in the body, so the client can pair
            // the reply with its call.
            reply.insert("id", request.value("id"));
            // "ok" is filled in only when the script left it out, which lets a body of
            // {"ok":false,"error":…} go out as a failure.
            if (!reply.contains("ok")) reply.insert("ok", true);
            socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    QLocalServer server;
};

// Keeps the outcome of one activation for the test to read afterwards. `done` and `failure` are
// separate, so a test can tell completion from an error, and answered() is true once either is
// set.
class RecordingDelegate : public ActivationDelegate {
public:
    ReplacementAction actionForReplacement(const ActivationRequest &) override
    {
        return ReplacementAction::replace;
    }
    void needsUserApproval(const ActivationRequest &) override { ++approvals; }
    void finished(const ActivationRequest &, Result result) override { done = result; }
    void failed(const ActivationRequest &, const SystemError &error) override { failure = error; }

    int approvals = 0;
    std::optional<Result> done;
    std::optional<SystemError> failure;
    bool answered() const { return done || failure; }
};

// The entry that the fixture's default "list" script returns. Its identifier equals the default
// argument of statusReply() and statusEvent(), so their statuses concern this entry unless a test
// says otherwise.
const QJsonObject savedEntry { { "identifier", "entry-1" },
    { "providerBundleIdentifier", "org.example.Pelno.vpntunnel" }, { "serverAddress", "Amsterdam 1" },
    { "providerConfiguration", QJsonObject { { "profile", "sub:5:nl-1" }, { "lang", "en" } } },
    { "includeAllNetworks", true }, { "excludeLocalNetworks", true }, { "localizedDescription", "Pelno" },
    { "enabled", true }, { "onDemandRules", QJsonArray { "alwaysConnect" } }, { "onDemandEnabled", true } };

// The status as a reply carries it: an event without its "event" member.
QJsonObject statusReply(const QString &status, const QString &identifier = "entry-1")
{
    QJsonObject event { { "status", status } };
    // An empty identifier leaves the member out altogether instead of sending an empty string.
    if (!identifier.isEmpty()) event.insert("identifier", identifier);
    // Only "connected" carries a date. StatusEventsMoveTheConnectionAndItsDate compares against
    // this same instant, 12:00 UTC on 20 December 2026, so the two must change together.
    if (status == u"connected") event.insert("connectedDate", "2026-12-20T12:00:00.000Z");
    return event;
}

QJsonObject statusEvent(const QString &status, const QString &identifier = "entry-1")
{
    QJsonObject event = statusReply(status, identifier);
    event.insert("event", "status");
    return event;
}

class TunneldPlatform : public testing::Test {
protected:
    // Neither listens nor builds the platform: a test picks its scripts and time-outs first, and
    // one test relies on nobody listening.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings.socketPath = dir.filePath("tunneld.sock");
        settings.connectTimeout = 2s;
        // loadEntry() depends on this script, and a test that replaces "list" decides what
        // loadEntry() finds.
        service.scripts["list"]
            = ScriptedService::replying({ { "configurations", QJsonArray { savedEntry } } });
        service.scripts["status"] = ScriptedService::replying({ { "status", "disconnected" } });
    }

    // Replies still on their way arrive before the objects go, and a call
    // still waiting for a silent service ends as the service hangs up, so no
    // call is left suspended when the process ends.
    void TearDown() override
    {
        // The condition never holds, so the wait runs to its limit of 200 and gives late replies
        // that long to come in.
        settle([] { return false; }, 200);
        objects = {};
        service.hangUp();
        settle([] { return false; }, 100);
    }

    // A platform with long waits: only a closing socket ends a call quickly.
    void make(std::chrono::milliseconds timeout = 60s)
    {
        // All three waits get the same value, so a test need not know which of them governs the
        // call it makes. connectTimeout is set apart, in SetUp() or by the test.
        settings.callTimeout = settings.startTimeout = settings.messageTimeout = timeout;
        objects = VpnPlatform::make(settings);
    }

    // Returns the first listed entry, or null when the list is empty or the load failed. A failed
    // load is reported without stopping the test, so callers that use the result should assert on
    // it.
    std::shared_ptr<TunnelManager> loadEntry()
    {
        // The coroutine gets this by reference as a parameter, not as a capture: captures live in
        // the temporary lambda, which is gone once the statement ends, while parameters are kept
        // in the coroutine's frame. The variable itself stays in scope while settle() waits.
        std::shared_ptr<TunnelManager> found;
        const auto end
            = launch([](VpnPreferences &preferences, std::shared_ptr<TunnelManager> &into) -> QCoro::Task<> {
                  const auto all = co_await preferences.loadAll();
                  if (!all.isEmpty()) into = all.first();
              }(*objects.preferences, found));
        EXPECT_TRUE(settle([&] { return end->done; }));
        EXPECT_TRUE(end->succeeded()) << qPrintable(end->errorText());
        return found;
    }

    std::shared_ptr<RecordingDelegate> activate()
    {
        auto delegate = std::make_shared<RecordingDelegate>();
        objects.activation->submit(
            std::make_shared<ActivationRequest>("org.example.Pelno.vpntunnel", delegate));
        // The delegate must not be called from within submit(), so a caller can finish its own
        // set-up before any answer comes. The answer is waited for only after this check.
        EXPECT_FALSE(delegate->answered()) << "answered inside submit";
        EXPECT_TRUE(settle([&] { return delegate->answered(); }));
        return delegate;
    }

    // The service keeps the last saved entry in `stored` and lists it back.
    void storeOneEntry(QJsonObject &stored)
    {
        // `stored` is captured by reference, so a test can change it between calls and the next
        // "list" reply shows the change. It has to outlive the requests that use it.
        service.scripts["save"] = [&](const QJsonObject &request) {
            stored = request.value("configuration").toObject();
            // An entry saved without an identifier is given "entry-9", and the reply carries it
            // back. One that already has an identifier keeps it, so a second save updates the same
            // entry.
            if (!stored.contains("identifier")) stored.insert("identifier", "entry-9");
            return ScriptedService::Action { ScriptedService::Action::reply,
                { { "configuration", stored } } };
        };
        service.scripts["list"] = [&](const QJsonObject &) {
            return ScriptedService::Action { ScriptedService::Action::reply,
                { { "configurations", QJsonArray { stored } } } };
        };
    }

    // Gives the SystemError that ended a task. A task that succeeded and one that failed with
    // another exception type both give nullopt, so asserting on the result rules out both.
    static std::optional<SystemError> systemError(const TaskEnd &end)
    {
        try {
            if (end.error) std::rethrow_exception(end.error);
        } catch (const SystemError &error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    QTemporaryDir dir;
    VpnPlatform::Settings settings;
    ScriptedService service;
    // Declared last and so destroyed first, before the service and the directory with its socket.
    // TearDown() has normally emptied it by then.
    VpnPlatform::Objects objects;
};

TEST_F(TunneldPlatform, EntriesKeepEveryMemberThroughSaveAndLoad)
{
    ASSERT_TRUE(service.listen(settings.socketPath));
    QJsonObject stored;
    storeOneEntry(stored);
    make();
    const auto fresh = objects.preferences->create();
    EXPECT_EQ(fresh->connection(), nullptr); // no stored entry, no tunnel yet
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = "org.example.Pelno.vpntunnel";
    protocol.serverAddress = "Amsterdam 1";
    protocol.providerConfiguration = { { "profile", "sub:5:nl-1" }, { "lang", "en" } };
    protocol.excludeLocalNetworks = true;
    fresh->protocolConfiguration = protocol;
    fresh->localizedDescription = "Pelno";
    fresh->enabled = true;
    fresh->onDemandRules = { OnDemandRule::alwaysConnect };
    fresh->onDemandEnabled = true;
    ASSERT_TRUE(finished(objects.preferences->save(fresh))->succeeded());
    // The connection, null before the save, exists once the entry is stored.
    ASSERT_NE(fresh->connection(), nullptr);
    EXPECT_EQ(stored.value("providerConfiguration").toObject().value("lang").toString(), "en");
    EXPECT_TRUE(stored.value("excludeLocalNetworks").toBool()); // read by the service at the top level

    const auto loaded = loadEntry();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->protocolConfiguration, fresh->protocolConfiguration);
    EXPECT_EQ(loaded->localizedDescription, "Pelno");
    EXPECT_TRUE(loaded->enabled);
    EXPECT_EQ(loaded->onDemandRules, QList<OnDemandRule> { OnDemandRule::alwaysConnect });
    EXPECT_TRUE(loaded->onDemandEnabled);
    // One tunnel per stored entry, whichever object names it.
    EXPECT_EQ(loaded->connection(), fresh->connection());

    // Edited settings are replaced by the stored ones; a removed entry is an error.
    loaded->onDemandEnabled = false;
    // The edit above was never saved, so `stored` still says true and the load must bring that
    // back.
    ASSERT_TRUE(finished(objects.preferences->load(loaded))->succeeded());
    EXPECT_TRUE(loaded->onDemandEnabled);
    // The service still lists one entry, but under another identifier. The load must therefore
    // match by identifier and fail with notFound, not take whatever entry it is given.
    stored.insert("identifier", "someone-else");
    const auto gone = finished(objects.preferences->load(loaded));
    ASSERT_TRUE(systemError(*gone));
    EXPECT_EQ(systemError(*gone)->code, VpnPlatform::notFound);
}

TEST_F(TunneldPlatform, ALoadStraightAfterASaveAsksTheServiceNothingMore)
{
    ASSERT_TRUE(service.listen(settings.socketPath));
    QJsonObject stored;
    storeOneEntry(stored);
    make();
    // Counts the "list" requests seen so far, anew at each call, so a difference between two calls
    // tells how many loads reached the service.
    const auto lists = [&] {
        return std::count_if(service.requests.cbegin(), service.requests.cend(),
            [](const QJsonObject &request) { return request.value("op").toString() == u"list"; });
    };
    const auto entry = objects.preferences->create();
    entry->localizedDescription = "Pelno";
    entry->onDemandEnabled = true;
    ASSERT_TRUE(finished(objects.preferences->save(entry))->succeeded());
    // Taken as the starting point instead of assuming zero, so the checks hold whether or not a
    // save lists entries itself.
    const auto afterSave = lists();
    ASSERT_TRUE(finished(objects.preferences->load(entry))->succeeded());
    // If the count was n after the save, it is still n here: the first load is met from what the
    // save brought back. The next load makes it n + 1.
    EXPECT_EQ(lists(), afterSave);

    // Any later load reads the stored entry again, and undoes unsaved edits.
    entry->onDemandEnabled = false;
    ASSERT_TRUE(finished(objects.preferences->load(entry))->succeeded());
    EXPECT_EQ(lists(), afterSave + 1);
    EXPECT_TRUE(entry->onDemandEnabled);
    ASSERT_TRUE(finished(objects.preferences->save(entry))->succeeded());
    entry->onDemandEnabled = false;
    // The entry was edited between the save and this load, so the shortcut must not apply. The
    // second save and this load together add exactly one "list", from n + 1 to n + 2.
    ASSERT_TRUE(finished(objects.preferences->load(entry))->succeeded());
    EXPECT_EQ(lists(), afterSave + 2) << "an edit after the save is not what was stored";
    EXPECT_TRUE(entry->onDemandEnabled);
}

TEST_F(TunneldPlatform, StatusEventsMoveTheConnectionAndItsDate)
{
    ASSERT_TRUE(service.listen(settings.socketPath));
    service.scripts["status"] = ScriptedService::replying(statusReply("connected"));
    make();
    const auto entry = loadEntry();
    ASSERT_NE(entry, nullptr);
    const auto connection = entry->connection();
    // No event has been sent yet, so the status and the date can only come from the reply to
    // "status".
    EXPECT_EQ(connection->status(), TunnelStatus::Connected);
    EXPECT_EQ(connection->connectedDate(), QDateTime(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC));

    QList<TunnelStatus> seen;
    // The status is read inside the handler, so the list is right only if the connection updates
    // its status before it emits the signal.
    QObject::connect(
        connection.get(), &TunnelConnection::statusChanged, [&] { seen << connection->status(); });
    // A stop answered by the service's events: disconnecting, then down with no identifier.
    service.scripts["stop"] = [](const QJsonObject &) {
        // Both events are written before the "ok" reply. The second names no entry and must still
        // bring this connection down.
        return ScriptedService::Action { ScriptedService::Action::reply, {},
            { statusEvent("disconnecting"), statusEvent("disconnected", {}) } };
    };
    connection->stop(StopReason::asked);
    EXPECT_TRUE(settle([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QList<TunnelStatus> { TunnelStatus::Disconnecting, TunnelStatus::Disconnected }));
    // The date belongs to the tunnel that was up, so it is cleared when the tunnel goes down.
    EXPECT_EQ(connection->connectedDate(), std::nullopt);

    // Start returns once the tunnel is coming up, before the service's final reply.
    service.scripts["start"] = [](const QJsonObject &) {
        // No reply ever follows, and make() set waits of 60 seconds, so a start that succeeds must
        // have been ended by the "connecting" event.
        return ScriptedService::Action { ScriptedService::Action::silent, {}, { statusEvent("connecting") } };
    };
    const auto started = finished(connection->start({ { "secret", "{}" } }));
    EXPECT_TRUE(started->succeeded()) << qPrintable(started->errorText());
    EXPECT_EQ(connection->status(), TunnelStatus::Connecting);
    EXPECT_EQ(service.requests.last().value("identifier").toString(), "entry-1");
    EXPECT_EQ(service.requests.last().value("options").toObject().value("secret").toString(), "{}");
}

TEST_F(TunneldPlatform, TheServicesOwnErrorsKeepTheirDomainCodeAndText)
{
    ASSERT_TRUE(service.listen(settings.socketPath));
    const QJsonObject hooks { { "domain", "RIREvivid" }, { "code", 31 },
        { "description", "Hooks refused." } };
    // The "ok" in the body is kept as false, so the client sees a refused call whose error holds a
    // domain that is not the platform's own.
    service.scripts["start"] = ScriptedService::replying({ { "ok", false }, { "error", hooks } });
    // Here "error" is the answer, not a failure: the reply goes out with "ok" true. The client
    // must judge by "ok", or asking for the last error would itself throw.
    service.scripts["lastError"] = ScriptedService::replying({ { "error", hooks } });
    make();
    const auto connection = loadEntry()->connection();

    const auto started = finished(connection->start({}));
    ASSERT_TRUE(systemError(*started)) << qPrintable(started->errorText());
    EXPECT_EQ(systemError(*started)->domain, "RIREvivid");
    EXPECT_EQ(systemError(*started)->code, 31);
    EXPECT_EQ(systemError(*started)->description, "Hooks refused.");

    std::optional<SystemError> last;
    const auto asked = finished([](TunnelConnection &c, std::optional<SystemError> &into) -> QCoro::Task<> {
        into = co_await c.lastDisconnectError();
    }(*connection, last));
    ASSERT_TRUE(asked->succeeded());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->code, 31);

    // A JSON null stands for "no error", and must read as nullopt instead of an error with empty
    // members.
    service.scripts["lastError"] = ScriptedService::replying({ { "error", QJsonValue::Null } });
    // Filled with a dummy value first, so the nullopt checked below can come only from the new
    // answer.
    last = SystemError("x", 1, "x");
    ASSERT_TRUE(finished([](TunnelConnection &c, std::optional<SystemError> &into) -> QCoro::Task<> {
        into = co_await c.lastDisconnectError();
    }(*connection, last))
                    ->succeeded());
    EXPECT_EQ(last, std::nullopt);
}

TEST_F(TunneldPlatform, ProviderMessagesCarryBytesBothWays)
{
    ASSERT_TRUE(service.listen(settings.socketPath));
    service.scripts["message"] = [](const QJsonObject &request) {
        // Bytes travel as base64 text inside the JSON. The single byte 0x02 gets a two-line answer
        // and anything else an empty one.
        const QByteArray asked = QByteArray::fromBase64(request.value("data").toString().toLatin1());
        const QByteArray answer = asked == "\x02" ? "engine=up\nanswered=1\n" : "";
        return ScriptedService::Action { ScriptedService::Action::reply,
            { { "data", QString::fromLatin1(answer.toBase64()) } } };
    };
    make();
    const auto connection = loadEntry()->connection();
    ASSERT_TRUE(connection->isProviderSession());
    // The outer optional tells whether the handler has run, the inner one whether it was given an
    // answer. With a single optional, a handler called with nullopt would look like one not called
    // yet.
    std::optional<std::optional<QByteArray>> reply;
    // The returned value speaks only for the sending, and nullopt means no error there. The answer
    // comes later, through the handler.
    EXPECT_EQ(connection->sendProviderMessage(QByteArray(1, '\x02'), [&](auto data) { reply = data; }),
        std::nullopt);
    ASSERT_TRUE(settle([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, QByteArray("engine=up\nanswered=1\n"));
    // A message sent without a handler still goes out.
    EXPECT_EQ(connection->sendProviderMessage("forget", nullptr), std::nullopt);
    // With no handler to wait for, the proof is the service's own record: the last request must
    // decode to the bytes that were sent.
    EXPECT_TRUE(settle([&] {
        return QByteArray::fromBase64(service.requests.last().value("data").toString().toLatin1())
            == "forget";
    }));
}

TEST_F(TunneldPlatform, ActivationAsksTheServiceWhetherItServesThisUser)
{
    // `status` is the body of the reply to "status", and `failureCode` the code the delegate must
    // be given.
    struct Case {
        const char *name;
        bool listening;
        QByteArray greeting;
        std::optional<QJsonObject> status; // nullopt: never answered
        std::optional<qint64> failureCode; // nullopt: completed
    };
    // With another protocol the wrong greeting alone must fail the activation: nothing answers
    // "status" there either, yet the code is 1 and not the 9 of a time-out. In the refusal the
    // service sends just a code, 10, which is kept, while the domain and a non-empty description
    // are expected from the platform.
    const Case cases[] = {
        { "serving", true, R"({"protocol":"pelno-tunneld","version":1})",
            QJsonObject { { "status", "disconnected" } }, std::nullopt },
        { "no socket", false, {}, std::nullopt, 4 },
        { "another protocol", true, R"({"protocol":"something-else","version":1})", std::nullopt, 1 },
        { "refuses", true, R"({"protocol":"pelno-tunneld","version":1})",
            QJsonObject { { "ok", false }, { "error", QJsonObject { { "code", 10 } } } }, 10 },
        { "never answers", true, R"({"protocol":"pelno-tunneld","version":1})", std::nullopt, 9 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir own;
        settings.socketPath = own.filePath("tunneld.sock");
        ScriptedService stand;
        stand.greeting = c.greeting;
        if (c.status) stand.scripts["status"] = ScriptedService::replying(*c.status);
        if (c.listening) {
            ASSERT_TRUE(stand.listen(settings.socketPath));
        }
        // Short waits keep the unanswered case quick. They must be in place before make(), which
        // builds the platform from these settings.
        settings.connectTimeout = 500ms;
        make(500ms);
        const auto delegate = activate();
        EXPECT_EQ(delegate->approvals, 0);
        if (!c.failureCode) {
            EXPECT_EQ(delegate->done, ActivationDelegate::Result::completed);
            continue;
        }
        ASSERT_TRUE(delegate->failure);
        EXPECT_EQ(delegate->failure->domain, ExtensionActivation::errorDomain);
        EXPECT_EQ(delegate->failure->code, *c.failureCode);
        EXPECT_FALSE(delegate->failure->description.isEmpty());
    }
}

// What the desktop decides its install guide by: asked without a request,
// from what lies at the socket's path.
TEST_F(TunneldPlatform, PresenceTellsAMissingOrStoppedServiceFromARunningOne)
{
    using Presence = ExtensionActivation::Presence;
    enum class At { nothing, staleSocket, plainFile, listener };
    struct Case {
        const char *name;
        At at;
        Presence presence;
    };
    // Only an empty path counts as absent. A leftover socket and a plain file both count as not
    // listening, since something is there but nothing accepts a connection.
    const Case cases[] = {
        { "no socket", At::nothing, Presence::absent },
        { "socket of a stopped service", At::staleSocket, Presence::notListening },
        { "a file where the socket should be", At::plainFile, Presence::notListening },
        { "running", At::listener, Presence::reachable },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir own;
        settings.socketPath = own.filePath("tunneld.sock");
        ScriptedService stand;
        if (c.at == At::staleSocket) {
            // Bound and closed: the file stays, nobody listens on it.
            const sockaddr_un address = unixAddress(settings.socketPath);
            const int bound = socket(AF_UNIX, SOCK_STREAM, 0);
            // bind() creates the socket file. listen() is never called and close() does not remove
            // the file, so a later connect finds it and is refused.
            ASSERT_EQ(bind(bound, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
            ::close(bound);
        } else if (c.at == At::plainFile) {
            QFile file(settings.socketPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else if (c.at == At::listener) {
            ASSERT_TRUE(stand.listen(settings.socketPath));
        }
        // The same answer is expected twice: from the static check, which needs no platform, and
        // from the activation object of a platform with this path.
        EXPECT_EQ(VpnPlatform::presenceAt(settings.socketPath), c.presence);
        make();
        EXPECT_EQ(objects.activation->presence(), c.presence);
        objects = {};
    }
}

TEST_F(TunneldPlatform, WithoutAServiceEveryCallFailsAtOnce)
{
    // Nobody listens on the path and the call waits are 60 seconds, so the failures below come
    // from the connection, not from a call that timed out.
    make();
    const auto loaded
        = finished([](VpnPreferences &p) -> QCoro::Task<> { co_await p.loadAll(); }(*objects.preferences));
    ASSERT_TRUE(systemError(*loaded));
    EXPECT_EQ(systemError(*loaded)->domain, VpnPlatform::errorDomain);
    // `unreachable` means the service could not be connected to. A service lost after the request
    // went out gives `noReply` instead, as the next test checks.
    EXPECT_EQ(systemError(*loaded)->code, VpnPlatform::unreachable);
    const auto saved = finished(objects.preferences->save(objects.preferences->create()));
    ASSERT_TRUE(systemError(*saved));
    EXPECT_EQ(systemError(*saved)->code, VpnPlatform::unreachable);
}

// The service quits (or crashes) while a request is out, or never answers it.
// Either way the caller gets a failure: at once when the socket closes, after
// the time-out when it stays silent.
TEST_F(TunneldPlatform, AServiceThatGoesAwayOrFallsSilentEndsEveryOutstandingCall)
{
    // The order matters: the values index `names` below, so a new operation must be added at the
    // same place in both.
    enum class Op { loadAll, save, start, lastError, message };
    for (const bool closes : { true, false }) {
        for (const Op op : { Op::loadAll, Op::save, Op::start, Op::lastError, Op::message }) {
            SCOPED_TRACE(testing::Message() << (closes ? "closes" : "silent") << " op " << int(op));
            QTemporaryDir own;
            settings.socketPath = own.filePath("tunneld.sock");
            ScriptedService stand;
            // Takes over the fixture's "list" and "status" scripts. "status" is then replaced, so
            // that the tunnel starts out connected and a later drop can be seen.
            stand.scripts = service.scripts;
            stand.scripts["status"] = ScriptedService::replying(statusReply("connected"));
            ASSERT_TRUE(stand.listen(settings.socketPath));
            // When the socket closes, 60 seconds is too long to wait for, so the close itself must
            // end the call. When the service stays silent, the 300 ms time-out is the only thing
            // that can.
            make(closes ? 60s : 300ms);
            // Must come before the operation is broken: loading needs a working "list", which is
            // one of the operations put out of action below.
            const auto entry = loadEntry();
            ASSERT_NE(entry, nullptr);
            const auto connection = entry->connection();
            ASSERT_EQ(connection->status(), TunnelStatus::Connected);

            const ScriptedService::Script broken = closes
                ? ScriptedService::closing()
                : [](const QJsonObject &) { return ScriptedService::Action {}; };
            const char *names[] = { "list", "save", "start", "lastError", "message" };
            // Replaces the script under a client that is already connected, so the failure hits an
            // established connection and not the first contact.
            stand.scripts[names[int(op)]] = broken;

            // Four operations are coroutines and set `end`. A provider message reports through its
            // handler and sets `reply`, so the checks below branch on whether `end` is set.
            std::shared_ptr<TaskEnd> end;
            std::optional<std::optional<QByteArray>> reply;
            switch (op) {
            case Op::loadAll:
                end = launch(
                    [](VpnPreferences &p) -> QCoro::Task<> { co_await p.loadAll(); }(*objects.preferences));
                break;
            case Op::save:
                end = launch(objects.preferences->save(entry));
                break;
            case Op::start:
                end = launch(connection->start({ { "secret", "{}" } }));
                break;
            case Op::lastError:
                end = launch([](TunnelConnection &c) -> QCoro::Task<> { co_await c.lastDisconnectError(); }(
                                                         *connection));
                break;
            case Op::message:
                ASSERT_EQ(
                    connection->sendProviderMessage(QByteArray(1, '\x02'), [&](auto data) { reply = data; }),
                    std::nullopt);
                break;
            }
            if (end) {
                ASSERT_TRUE(settle([&] { return end->done; }));
                ASSERT_TRUE(systemError(*end)) << qPrintable(end->errorText());
                EXPECT_EQ(systemError(*end)->domain, VpnPlatform::errorDomain);
                EXPECT_EQ(systemError(*end)->code, VpnPlatform::noReply);
            } else {
                ASSERT_TRUE(settle([&] { return reply.has_value(); }));
                // The handler must still be called, with nullopt for "no answer", so that whoever
                // sent the message is not left waiting.
                EXPECT_EQ(*reply, std::nullopt);
            }
            // What ran behind a closed socket is out of reach.
            if (closes) {
                // Read without a further wait, so the connection must have left Connected by the
                // time the failed call ends. A silent service still holds its socket open, so
                // nothing is asked of the status in that case.
                EXPECT_EQ(connection->status(), TunnelStatus::Disconnected);
            }
            objects = {};
        }
    }
}

} // namespace

// The service numbers its statuses in another order than the system does: each
// name must land on its own status, whatever the numbers.
TEST(TunnelStatusNames, EachServiceNameReadsAsItsStatus)
{
    // The match is exact and minds case: "connected" is known, while "Connected" and an empty name
    // fall back to Invalid, the same value that the name "invalid" gives.
    const std::pair<const char *, TunnelStatus> cases[] = {
        { "disconnected", TunnelStatus::Disconnected },
        { "connecting", TunnelStatus::Connecting },
        { "connected", TunnelStatus::Connected },
        { "disconnecting", TunnelStatus::Disconnecting },
        { "reasserting", TunnelStatus::Reasserting },
        { "invalid", TunnelStatus::Invalid },
        { "Connected", TunnelStatus::Invalid },
        { "", TunnelStatus::Invalid },
    };
    for (const auto &[name, status] : cases)
        EXPECT_EQ(tunnelStatus(QString::fromLatin1(name)), status) << name;
}
