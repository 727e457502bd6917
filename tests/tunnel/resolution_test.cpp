#include "support/doh_http2_server.h"
#include "support/doh_server.h"
#include "tunnel/resolution.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QUrlQuery>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>

using namespace std::chrono_literals;
using Record = DohStandIn::Record;

namespace {

// A system resolver that answers from a table and can be made to hang until
// the gate opens; it remembers what it was asked.
struct FakeSystem {
    // Held through a shared pointer because a lookup can still be blocked on a pool thread when
    // the FakeSystem that started it is destroyed.
    struct State {
        // Guards the three plain members below, which the test thread and the lookup threads both
        // touch.
        std::mutex mutex;
        std::condition_variable opened;
        bool hanging = false;
        QHash<QString, QStringList> answers;
        QStringList asked;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    // Frees lookups that are still blocked. Without this a worker would wait forever, since nobody
    // else holds a way to open the gate.
    ~FakeSystem() { open(); }
    void hang()
    {
        std::lock_guard lock(state->mutex);
        state->hanging = true;
    }
    void open()
    {
        {
            std::lock_guard lock(state->mutex);
            state->hanging = false;
        }
        // Wakes every waiter, as several lookups may be blocked at once, and does so after the
        // lock is released so that they can take the mutex straight away.
        state->opened.notify_all();
    }
    void answer(const QString &name, QStringList addresses)
    {
        std::lock_guard lock(state->mutex);
        state->answers.insert(name, std::move(addresses));
    }
    QStringList asked() const
    {
        std::lock_guard lock(state->mutex);
        return state->asked;
    }
    Tuning::SystemResolver resolver() const
    {
        // Captures a copy of the shared pointer and not this, so the function keeps its state
        // alive wherever it is copied to. Calls to hang, open or answer made after resolver()
        // still take effect through it.
        return [state = state](const QString &name) {
            std::unique_lock lock(state->mutex);
            // Recorded before the wait, so a lookup that hangs counts as asked. The busy pool test
            // depends on this.
            state->asked.append(name);
            // Waiting gives up the mutex, so open() and asked() are not blocked by a hanging
            // lookup. With the gate open the predicate holds at once and there is no wait.
            state->opened.wait(lock, [&] { return !state->hanging; });
            // A name without an entry yields an empty list, the same as a failed lookup.
            return state->answers.value(name);
        };
    }
};

qint64 elapsedMs(const QElapsedTimer &timer)
{
    return timer.elapsed();
}

// GoogleTest builds a new fixture object for each test, so delays, hangs and recorded questions do
// not carry over from one test to the next.
class Resolution : public testing::Test {
protected:
    // Sets one time-out for both kinds of source; a test that needs them to differ overwrites the
    // fields afterwards. The pool is left at its default.
    Tuning::Sources sources(std::chrono::milliseconds timeout = 2s) const
    {
        Tuning::Sources s;
        s.systemResolver = system.resolver();
        s.endpoints = { cloudflare.endpoint(QStringLiteral("/dns-query")),
            google.endpoint(QStringLiteral("/resolve")) };
        s.systemTimeout = timeout;
        s.queryTimeout = timeout;
        return s;
    }
    FakeSystem system;
    DohStandIn cloudflare;
    DohStandIn google;
};

// For example.com the system gives .1 and .2, the first service then adds only .3 because .2 and
// .1 are already there, and the second adds 198.51.100.9. The name handed in twice gives one
// entry, and a name without answers keeps an entry with an empty list.
TEST_F(Resolution, MergesEverySourceInArrivalOrderUnderTheNameHandedIn)
{
    // The system answers at once, the first service after 200 ms and the
    // second after 400 ms, so the order of arrival is known.
    system.answer(QStringLiteral("example.com"), { "192.0.2.1", "192.0.2.2" });
    cloudflare.server().setDelay(200ms);
    cloudflare.answer(QStringLiteral("example.com"),
        { { 5, "edge.example.net." }, { 1, "192.0.2.2" }, { 1, "192.0.2.3" } });
    // The IPv6 text is labelled as type 1, so it passes the record filter in the query. It is
    // missing from the expected result because the merge drops it.
    cloudflare.answer(QStringLiteral("www.example.com"), { { 1, "2001:db8::1" }, { 1, "192.0.2.1" } });
    google.server().setDelay(400ms);
    // A usable body counts despite the 503 status, whereas the HTML page below contributes nothing
    // even though it contains an address.
    google.answer(QStringLiteral("www.example.com"), { { 1, "198.51.100.9" } }, 503);
    google.answerRaw(QStringLiteral("example.com"), 502, "<html><body>Bad gateway 192.0.2.99</body></html>",
        QStringLiteral("text/html"));
    system.answer(QStringLiteral("shop.example.org"), { "203.0.113.5" });

    const auto resolved = QCoro::waitFor(
        Tuning::resolve({ QStringLiteral("example.com"), QStringLiteral("www.shop.example.org"),
                            QStringLiteral("example.com"), QStringLiteral("nothing.example") },
            sources()));

    const Tuning::ResolvedAddresses expected {
        { QStringLiteral("example.com"), { "192.0.2.1", "192.0.2.2", "192.0.2.3", "198.51.100.9" } },
        { QStringLiteral("www.shop.example.org"), { "203.0.113.5" } },
        { QStringLiteral("nothing.example"), {} },
    };
    EXPECT_EQ(resolved, expected);

    // Lookups run concurrently, so the order in which they were recorded means nothing and is
    // sorted away.
    QStringList systemAsked = system.asked();
    systemAsked.sort();
    // Three distinct names, each asked with and without the www prefix, make six questions. The
    // repeated example.com adds none.
    EXPECT_EQ(systemAsked,
        (QStringList { "example.com", "nothing.example", "shop.example.org", "www.example.com",
            "www.nothing.example", "www.shop.example.org" }));
    for (const DohStandIn *service : { &cloudflare, &google }) {
        QStringList names = service->askedNames();
        names.sort();
        EXPECT_EQ(names, systemAsked);
    }
}

TEST_F(Resolution, AsksWithTwoQueryItemsAndTheJsonAcceptHeader)
{
    // The endpoint already has a query of its own, ct=x. The items recorded below show that it is
    // replaced and not extended.
    const QStringList found = QCoro::waitFor(Tuning::query(
        google.endpoint(QStringLiteral("/resolve?ct=x")), QStringLiteral("a-b.example"), sources()));
    EXPECT_TRUE(found.isEmpty());
    const auto asked = google.asked();
    // Must stop the test on failure, because the lines below index the first element.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].path, "/resolve");
    EXPECT_EQ(asked[0].accept, "application/dns-json");
    EXPECT_EQ(
        asked[0].items, (QList<std::pair<QString, QString>> { { "name", "a-b.example" }, { "type", "A" } }));
}

// The alias record of type 5 is skipped, the status code is ignored, and the data is passed on
// without checking that it is an address. A body that is not complete JSON gives an empty list,
// even if a whole record comes before the break.
TEST_F(Resolution, QueryKeepsOnlyARecordDataIgnoringTheStatus)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QStringList expected;
    };
    const Case cases[] = {
        { "cname.example", 200,
            DohStandIn::json(
                "cname.example", { { 5, "alias.example." }, { 1, "192.0.2.7" }, { 1, "192.0.2.8" } }),
            { "192.0.2.7", "192.0.2.8" } },
        { "error-status.example", 500, DohStandIn::json("error-status.example", { { 1, "192.0.2.9" } }),
            { "192.0.2.9" } },
        { "not-validated.example", 200,
            DohStandIn::json("not-validated.example", { { 1, "not an address" } }), { "not an address" } },
        { "html.example", 200, "<!doctype html><title>DNS</title>", {} },
        { "truncated.example", 200, R"({"Answer":[{"type":1,"data":"192.0.2.1"})", {} },
    };
    for (const Case &c : cases) {
        cloudflare.answerRaw(
            QString::fromLatin1(c.name), c.status, c.body, QStringLiteral("application/dns-json"));
        EXPECT_EQ(
            QCoro::waitFor(Tuning::query(cloudflare.endpoint(), QString::fromLatin1(c.name), sources())),
            c.expected)
            << c.name;
    }
}

TEST_F(Resolution, QueryFollowsRedirects)
{
    google.answer(QStringLiteral("moved.example"), { { 1, "192.0.2.10" } });
    QUrl moved = google.endpoint(QStringLiteral("/resolve"));
    // The redirect target has to carry the name itself, because that is what the second service
    // records and is checked for at the end.
    moved.setQuery(QStringLiteral("name=moved.example&type=A"));
    cloudflare.redirect(QStringLiteral("moved.example"), moved);
    EXPECT_EQ(
        QCoro::waitFor(Tuning::query(cloudflare.endpoint(), QStringLiteral("moved.example"), sources())),
        QStringList { "192.0.2.10" });
    EXPECT_EQ(google.askedNames(), QStringList { "moved.example" });
}

// One malformed record voids the whole list: in the fifth case the first record is fine, but the
// second has no type, so nothing is returned. A well-formed record of another type, such as 28, is
// merely skipped. The number 1.0 counts as type 1, while 1.5 and the string "1" are refused.
TEST(AddressRecords, DecodesTheAnswerListStrictly)
{
    struct Case {
        const char *body;
        // Keeps two outcomes apart: an empty list for a valid reply without an answer list, and
        // nullopt for a reply that cannot be decoded.
        std::optional<QStringList> expected;
    };
    const Case cases[] = {
        { R"({"Status":0,"Answer":[{"type":28,"data":"::1"},{"type":1,"data":"192.0.2.1","TTL":5}]})",
            QStringList { "192.0.2.1" } },
        { R"({"Status":3})", QStringList {} },
        { R"({"Answer":null})", QStringList {} },
        { R"({"Answer":[{"type":1.0,"data":"192.0.2.1"}]})", QStringList { "192.0.2.1" } },
        { R"({"Answer":[{"type":1,"data":"192.0.2.1"},{"data":"192.0.2.2"}]})", std::nullopt },
        { R"({"Answer":[{"type":1}]})", std::nullopt },
        { R"({"Answer":[{"type":"1","data":"192.0.2.1"}]})", std::nullopt },
        { R"({"Answer":[{"type":1.5,"data":"192.0.2.1"}]})", std::nullopt },
        { R"({"Answer":[{"type":1,"data":7}]})", std::nullopt },
        { R"({"Answer":{"type":1,"data":"192.0.2.1"}})", std::nullopt },
        { R"([{"type":1,"data":"192.0.2.1"}])", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Tuning::addressRecords(QByteArray(c.body)), c.expected) << c.body;
}

// Covers two ways to fail: a server that accepts the request and stays silent, and one that no
// longer runs. Both end in an empty list and not in an error.
TEST_F(Resolution, QueryGivesNothingWhenTheServiceHangsOrIsGone)
{
    cloudflare.answer(QStringLiteral("example.com"), { { 1, "192.0.2.1" } });
    // The answer is loaded all the same, so an empty result can only come from the time-out.
    cloudflare.server().setHanging(true);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(
        QCoro::waitFor(Tuning::query(cloudflare.endpoint(), QStringLiteral("example.com"), sources(300ms))),
        QStringList());
    EXPECT_GE(elapsedMs(timer), 250); // Qt runs its transfer timer coarsely

    // Read while the server is still running, then used after it has stopped.
    const QUrl gone = cloudflare.endpoint();
    cloudflare.server().stop();
    EXPECT_EQ(
        QCoro::waitFor(Tuning::query(gone, QStringLiteral("example.com"), sources(300ms))), QStringList());
}

// Services that speak only HTTP/1.1 get a few connections each from the
// client, so most queries of a long list wait for one. That wait is not
// theirs: every name still gets every answer.
TEST_F(Resolution, QueriesWaitingForAConnectionAreNotTimedOut)
{
    // Gives the same address whatever the name, so the bare and www forms of a host merge into a
    // single address per service.
    cloudflare.answerEveryOther(200, DohStandIn::json(QStringLiteral("any"), { { 1, "192.0.2.1" } }),
        QStringLiteral("application/dns-json"));
    google.answerEveryOther(200, DohStandIn::json(QStringLiteral("any"), { { 1, "192.0.2.3" } }),
        QStringLiteral("application/dns-json"));
    // With six connections to a service, 60 queries need ten rounds of 100 ms, about 1 s in total
    // against a time-out of 400 ms. A timer that started when a query was queued would cut off the
    // later rounds.
    cloudflare.server().setDelay(100ms);
    google.server().setDelay(100ms);
    QStringList names;
    for (int i = 0; i < 30; ++i)
        names << QStringLiteral("host%1.example.com").arg(i);
    // 60 queries a service, 100 ms each, on a handful of connections: far
    // longer than the time-out altogether.
    const auto resolved = QCoro::waitFor(Tuning::resolve(names, sources(400ms)));
    ASSERT_EQ(resolved.size(), names.size());
    for (const QString &name : names) {
        QStringList found = resolved.value(name);
        found.sort(); // in the order they arrived
        EXPECT_EQ(found, (QStringList { "192.0.2.1", "192.0.2.3" })) << qPrintable(name);
    }
    // Thirty names in two forms each make 60 requests, so no query was dropped or sent twice.
    EXPECT_EQ(cloudflare.asked().size(), 60);
}

// A service that takes requests and never answers: the queries still waiting
// for a connection to it give up with the ones it holds, instead of each
// waiting out a time-out of its own in turn.
TEST_F(Resolution, QueriesQueuedForASilentServiceGiveUpTogether)
{
    // With six connections and a 1 s time-out, 120 queries timing out in turn would need 20
    // rounds. The limit checked below lies well under that.
    google.server().setHanging(true);
    cloudflare.answerEveryOther(200, DohStandIn::json(QStringLiteral("any"), { { 1, "192.0.2.1" } }),
        QStringLiteral("application/dns-json"));
    QStringList names;
    for (int i = 0; i < 60; ++i)
        names << QStringLiteral("host%1.example.com").arg(i);
    QElapsedTimer timer;
    timer.start();
    // A time-out the answering service meets with room to spare on a slow
    // (sanitizer) build under load: at 300 ms it sometimes did not.
    const auto resolved = QCoro::waitFor(Tuning::resolve(names, sources(1s)));
    // The silent service must not cost any name the answer that the other service did give.
    for (const QString &name : names)
        EXPECT_EQ(resolved.value(name), QStringList { "192.0.2.1" }) << qPrintable(name);
    // Timing out in turn, 120 queries on a handful of connections would take 20 s.
    EXPECT_LT(elapsedMs(timer), 13000);
    google.server().setHanging(false);
}

TEST_F(Resolution, HangingSourcesContributeNothingAndDoNotHoldTheResultBack)
{
    system.hang();
    google.server().setHanging(true);
    cloudflare.answer(QStringLiteral("example.com"), { { 1, "192.0.2.1" } });
    QElapsedTimer timer;
    timer.start();
    const auto resolved = QCoro::waitFor(Tuning::resolve({ QStringLiteral("example.com") }, sources(400ms)));
    EXPECT_EQ(resolved, (Tuning::ResolvedAddresses { { QStringLiteral("example.com"), { "192.0.2.1" } } }));
    // The result cannot be complete before the hanging system lookup has timed out, so the full
    // 400 ms must have passed.
    EXPECT_GE(elapsedMs(timer), 400);
}

TEST_F(Resolution, SystemTimerRunsFromTheRequestEvenWhenThePoolIsBusy)
{
    // The pool's destructor waits for its running work and comes before the fixture's members are
    // destroyed. The gate therefore has to be opened inside this test, or the test would never
    // return.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    Tuning::Sources s = sources(300ms);
    s.pool = &pool;
    system.answer(QStringLiteral("example.com"), { "192.0.2.1" });

    system.hang();
    // The call starts its lookup right away, before anything waits on the task, and so takes the
    // only worker. The next lookup can then do no more than queue.
    auto blocker = Tuning::system(QStringLiteral("blocker.example"), s);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(QCoro::waitFor(Tuning::system(QStringLiteral("example.com"), s)), QStringList());
    // The second lookup never reached a thread, yet it ended after its 300 ms: the timer counts
    // from the request and not from the start of the work.
    EXPECT_GE(elapsedMs(timer), 300);
    EXPECT_EQ(QCoro::waitFor(blocker), QStringList());

    // Once the worker is free, the queued lookup whose timer has fired is
    // skipped rather than run late.
    system.open();
    // Lets both the released lookup and the queued one pass through the worker before the record
    // is read.
    pool.waitForDone();
    EXPECT_EQ(system.asked(), QStringList { "blocker.example" });
    // A lookup that timed out leaves nothing behind: the same name and the same pool now give the
    // answer.
    EXPECT_EQ(QCoro::waitFor(Tuning::system(QStringLiteral("example.com"), s)), QStringList { "192.0.2.1" });
}

// Uses the real time-out constants, so this test takes at least five seconds. Only the www form
// has an answer, and it still arrives under the bare name.
TEST_F(Resolution, HangingSystemResolverEndsAfterItsRealTimeout)
{
    system.hang();
    cloudflare.answer(QStringLiteral("www.example.com"), { { 1, "192.0.2.4" } });
    Tuning::Sources s = sources();
    s.systemTimeout = Tuning::kSystemLookupTimeout;
    s.queryTimeout = Tuning::kQueryTimeout;
    QElapsedTimer timer;
    timer.start();
    const auto resolved = QCoro::waitFor(Tuning::resolve({ QStringLiteral("example.com") }, s));
    EXPECT_EQ(resolved, (Tuning::ResolvedAddresses { { QStringLiteral("example.com"), { "192.0.2.4" } } }));
    EXPECT_GE(elapsedMs(timer), 5000);
}

TEST(Resolve, SharesOneConnectionPerServiceOverHttp2)
{
    // The public services speak HTTP/2: every query to one of them goes over
    // a single connection at once instead of queueing for a few.
    const auto answer = [](const std::string &path) {
        // The server hands over only the path and query, so a dummy scheme and host are put in
        // front to make a complete URL to parse.
        const QString name
            = QUrlQuery(QUrl(QString::fromStdString("https://x" + path))).queryItemValue("name");
        // The two forms of a name get different addresses, so finding both in the result proves
        // that both were asked and answered.
        const QString address = name.startsWith(u"www.") ? "192.0.2.2" : "192.0.2.1";
        return TestHttp2Server::Answer { 200, "application/dns-json",
            DohStandIn::json(name, { { 5, "cdn.example.net." }, { 1, address } }).toStdString() };
    };
    TestHttp2Server cloudflare(answer, 100ms);
    TestHttp2Server google(answer, 100ms);
    // Has an empty table, so the addresses in the result come from the services alone.
    FakeSystem system;
    Tuning::Sources s;
    s.systemResolver = system.resolver();
    s.endpoints = { cloudflare.url("/dns-query"), google.url("/resolve") };

    QStringList names;
    Tuning::ResolvedAddresses expected;
    for (int i = 0; i < 20; ++i) {
        names.append(QStringLiteral("host%1.example.com").arg(i));
        expected.insert(names.last(), { "192.0.2.1", "192.0.2.2" });
    }
    const auto resolved = QCoro::waitFor(Tuning::resolve(names, s));
    // Arrival order decides which of the two comes first.
    Tuning::ResolvedAddresses sorted = resolved;
    for (QStringList &addresses : sorted)
        addresses.sort();
    EXPECT_EQ(sorted, expected);
    // Twenty names in two forms each make 40 requests, all over the one connection counted below.
    EXPECT_EQ(cloudflare.requestCount(), 40);
    EXPECT_EQ(cloudflare.connectionCount(), 1);
    EXPECT_EQ(google.connectionCount(), 1);
}

TEST(SystemLookup, RealResolverFindsLocalhost)
{
    // No resolver is set here, so the default one, which asks the operating system, is what runs.
    Tuning::Sources s;
    s.endpoints = {};
    const QStringList found = QCoro::waitFor(Tuning::system(QStringLiteral("localhost"), s));
    EXPECT_TRUE(found.contains(QStringLiteral("127.0.0.1"))) << found.join(u' ').toStdString();
    // The top-level domain .invalid is reserved and never resolves, which makes it a dependable
    // failing name. Failure shows as an empty list.
    EXPECT_EQ(Tuning::getaddrinfoLookup(QStringLiteral("no-such-host.invalid")), QStringList());
}

TEST(Resolve, EmptyListGivesEmptyMapWithoutAsking)
{
    FakeSystem system;
    Tuning::Sources s;
    s.systemResolver = system.resolver();
    s.endpoints = { QUrl(QStringLiteral("https://127.0.0.1:1/dns-query")) };
    // An empty list has to return before any lookup is started, which the empty record of the
    // system resolver confirms.
    EXPECT_EQ(QCoro::waitFor(Tuning::resolve({}, s)), Tuning::ResolvedAddresses());
    EXPECT_EQ(system.asked(), QStringList());
}

// The override takes effect only with exactly two web addresses separated by a comma. One, three,
// or a pair that includes a file URL brings back both defaults, and a half-valid value is never
// mixed with them.
TEST(QueryEndpoints, EnvironmentOverridesBothOrNone)
{
    const QList<QUrl> defaults { QUrl(QStringLiteral("https://cloudflare-dns.com/dns-query")),
        QUrl(QStringLiteral("https://dns.google/resolve")) };
    struct Case {
        // A null pointer stands for the variable being unset.
        const char *value;
        QList<QUrl> expected;
    };
    const Case cases[] = {
        { nullptr, defaults },
        { "https://127.0.0.1:8443/dns-query,https://localhost:9443/resolve",
            { QUrl(QStringLiteral("https://127.0.0.1:8443/dns-query")),
                QUrl(QStringLiteral("https://localhost:9443/resolve")) } },
        { "https://127.0.0.1:8443/dns-query", defaults },
        { "https://a.example/q,https://b.example/q,https://c.example/q", defaults },
        { "https://a.example/q,file:///etc/hosts", defaults },
    };
    for (const Case &c : cases) {
        if (c.value)
            qputenv(Tuning::kQueryEndpointsVariable, c.value);
        else
            qunsetenv(Tuning::kQueryEndpointsVariable);
        EXPECT_EQ(Tuning::queryEndpoints(), c.expected) << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so a value left behind would redirect later
    // tests that read the endpoints.
    qunsetenv(Tuning::kQueryEndpointsVariable);
}

} // namespace
