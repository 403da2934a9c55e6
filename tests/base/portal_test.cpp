// The portal client against a stand-in portal on a private bus: values both ways, the request
// round trip (the answer may come before the method's own reply), time-outs that close the
// request, refused calls, sessions closed by the portal, signals, and a lost bus.

#include "murmel/base/portal_linux.h"

#include <gtest/gtest.h>

#include <future>

#include "support/fake_portal.h"

namespace murmel::portal {
namespace {

using namespace std::chrono_literals;
using testing::FakePortal;
using testing::PortalCall;
using testing::PrivateBus;

// A made-up interface on the fake portal. Each test installs the method handlers it needs on it.
constexpr const char* TEST_INTERFACE = "org.freedesktop.portal.Test";

// Members are built in declaration order, so the private bus exists before the fake portal and the
// client connect to its address.
struct PortalTest : ::testing::Test {
    PrivateBus bus;
    FakePortal fake{bus.address()};
    Portal portal{bus.address()};

    // A method that answers its request with `code` and `results` before its own reply.
    void answer_at_once(const std::string& method, std::uint32_t code, Dict results) {
        // The handler sends the Response signal before returning the request path. The client must
        // count an answer that arrives ahead of the method's reply.
        fake.on(TEST_INTERFACE, method, [this, code, results](const PortalCall& call) {
            fake.respond(call, code, results);
            return std::vector<Value>{ObjectPath{call.object_path("request", call.token())}};
        });
    }
};

TEST_F(PortalTest, ValuesKeepTheirTypesBothWays) {
    // The fake returns the arguments as they came, so a type lost or changed on either side breaks
    // the equality.
    fake.on(TEST_INTERFACE, "Echo", [](const PortalCall& call) { return std::optional(call.args); });
    // The dictionary covers each kind of value: unsigned and signed integers of both widths, text,
    // bool, double, an array of structs with a nested dictionary, and an empty array.
    const Dict options{
        {"types", std::uint32_t{1}},
        {"persist_mode", std::uint32_t{2}},
        {"restore_token", "d1e5"},
        {"flag", true},
        {"when", std::uint64_t{1} << 40},
        {"delta", std::int64_t{-7}},
        {"scale", 0.5},
        {"shortcuts", Array{"(sa{sv})", {Struct{{"toggle", Dict{{"preferred_trigger", "CTRL+ALT+D"}}}}}}},
        {"none", Array{"s", {}}},
    };
    const std::vector<Value> args{ObjectPath{"/org/freedesktop/portal/desktop/session/1_2/t"}, std::int32_t{-30},
                                  "", options};
    EXPECT_EQ(portal.call(DESKTOP_PATH, TEST_INTERFACE, "Echo", args), args);
    // An array's signature is "a" followed by its element signature, so (sa{sv}) becomes
    // a(sa{sv}).
    EXPECT_EQ(Value(options.at("shortcuts")).signature(), "a(sa{sv})");
}

TEST_F(PortalTest, TheAnswerCountsEvenBeforeTheMethodReturns) {
    const struct {
        std::uint32_t code;
        Status status;
    } cases[] = {{0, Status::Success}, {1, Status::Cancelled}, {2, Status::Ended}};
    for (const auto& c : cases) {
        answer_at_once("Ask", c.code, {{"session_handle", "/s/1"}});
        const Response r = portal.request_wait(TEST_INTERFACE, "Ask", {"first"}, {{"types", std::uint32_t{1}}}, 5s);
        EXPECT_EQ(r.status, c.status) << c.code;
        const auto* handle = find<std::string>(r.results, "session_handle");
        ASSERT_TRUE(handle);
        EXPECT_EQ(*handle, "/s/1");
    }
    // The options keep the caller's entries beside a fresh token per request.
    const auto calls = fake.calls();
    // One call per case. The first carries the caller's argument followed by the options
    // dictionary with the caller's "types" entry kept.
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].args[0], Value("first"));
    const auto* options = calls[0].args[1].get<Dict>();
    ASSERT_TRUE(options);
    EXPECT_TRUE(find<std::uint32_t>(*options, "types"));
    // Each request gets a fresh token. request_path derives the same object path from a token as
    // the fake does.
    EXPECT_NE(calls[0].token(), calls[1].token());
    EXPECT_EQ(portal.request_path(calls[0].token()), calls[0].object_path("request", calls[0].token()));
}

TEST_F(PortalTest, ARequestWithoutAnswerTimesOutAndIsClosed) {
    std::string path;
    // This handler returns a request path but never answers it, so only the time-out can end the
    // wait.
    fake.on(TEST_INTERFACE, "Ask", [&path](const PortalCall& call) {
        path = call.object_path("request", call.token());
        return std::vector<Value>{ObjectPath{path}};
    });
    const auto start = std::chrono::steady_clock::now();
    const Response r = portal.request_wait(TEST_INTERFACE, "Ask", {}, {}, 200ms);
    EXPECT_EQ(r.status, Status::TimedOut);
    // The wait lasts at least the full 200 ms before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    // After a time-out the client calls Close on the Request interface at that request's path.
    const auto close = fake.wait_for("Close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->interface, "org.freedesktop.portal.Request");
    EXPECT_EQ(close->path, path);
}

TEST_F(PortalTest, ARefusedCallFailsWithTheBusError) {
    // An empty optional makes the fake refuse the call with a bus error. Its message is passed
    // into the response.
    fake.on(TEST_INTERFACE, "Ask", [](const PortalCall&) { return std::optional<std::vector<Value>>(); });
    const Response r = portal.request_wait(TEST_INTERFACE, "Ask", {}, {}, 5s);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_NE(r.error.find("refused by the fake portal"), std::string::npos) << r.error;
    // A plain call reports the refusal by throwing std::runtime_error instead of returning a
    // status.
    EXPECT_THROW(portal.call(DESKTOP_PATH, TEST_INTERFACE, "Ask", {}), std::runtime_error);
}

TEST_F(PortalTest, PropertiesAreReadFromTheDesktopObject) {
    fake.set_property("org.freedesktop.portal.RemoteDesktop", "version", std::uint32_t{2});
    const auto version = portal.property("org.freedesktop.portal.RemoteDesktop", "version");
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, Value(std::uint32_t{2}));
    // An unknown property gives an empty result, not an exception.
    EXPECT_FALSE(portal.property("org.freedesktop.portal.RemoteDesktop", "missing"));
}

TEST_F(PortalTest, ASessionKnowsWhenThePortalClosesIt) {
    std::promise<void> closed_by_portal;
    auto closed_future = closed_by_portal.get_future();
    const std::string handle = portal.session_path("s1");
    Session session(portal, handle, [&closed_by_portal] { closed_by_portal.set_value(); });
    EXPECT_FALSE(session.closed());
    // A Closed signal for another session's path must not trigger this session.
    fake.emit(portal.session_path("other"), "org.freedesktop.portal.Session", "Closed", {Dict{}});
    fake.emit(handle, "org.freedesktop.portal.Session", "Closed", {Dict{}});
    ASSERT_EQ(closed_future.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(session.closed());
    // Once the portal has closed the session, the client sends no Close of its own.
    EXPECT_FALSE(fake.wait_for("Close", 100ms)) << "a session the portal closed is not closed again";
}

TEST_F(PortalTest, ClosingASessionTellsThePortalOnce) {
    int callbacks = 0;
    {
        Session session(portal, portal.session_path("s2"), [&callbacks] { ++callbacks; });
        session.close();
        EXPECT_TRUE(session.closed());
    }
    const auto close = fake.wait_for("Close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->interface, "org.freedesktop.portal.Session");
    EXPECT_EQ(close->path, portal.session_path("s2"));
    EXPECT_EQ(fake.calls().size(), 1U);
    EXPECT_EQ(callbacks, 0);
}

TEST_F(PortalTest, SignalsReachSubscribersUntilTheyLeave) {
    std::mutex mutex;
    std::vector<Signal> seen;
    const auto id = portal.subscribe("org.freedesktop.portal.GlobalShortcuts", "Activated", "",
                                     [&](const Signal& s) {
                                         std::lock_guard lock(mutex);
                                         seen.push_back(s);
                                     });
    const std::vector<Value> args{ObjectPath{portal.session_path("g")}, "toggle", std::uint64_t{42}, Dict{}};
    // A signal with another member name is not delivered to this subscriber.
    fake.emit(DESKTOP_PATH, "org.freedesktop.portal.GlobalShortcuts", "Deactivated", args);
    fake.emit(DESKTOP_PATH, "org.freedesktop.portal.GlobalShortcuts", "Activated", args);
    // A call's reply comes after the signals sent before it.
    portal.call(DESKTOP_PATH, TEST_INTERFACE, "Ping", {});
    for (int i = 0; i < 300 && [&] { std::lock_guard lock(mutex); return seen.empty(); }(); ++i)
        std::this_thread::sleep_for(10ms);
    // After unsubscribing, a further Activated signal must not arrive. The ping and the 50 ms
    // pause give it time to show up if it were delivered.
    portal.unsubscribe(id);
    fake.emit(DESKTOP_PATH, "org.freedesktop.portal.GlobalShortcuts", "Activated", args);
    portal.call(DESKTOP_PATH, TEST_INTERFACE, "Ping", {});
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].path, DESKTOP_PATH);
    EXPECT_EQ(seen[0].args, args);
}

TEST_F(PortalTest, ALostBusEndsRequestsAndSessions) {
    fake.on(TEST_INTERFACE, "Ask", [](const PortalCall& call) {
        return std::vector<Value>{ObjectPath{call.object_path("request", call.token())}};
    });
    std::promise<Response> answer;
    auto answered = answer.get_future();
    // An asynchronous request with a 60 s time-out, so only the lost bus can end it within the 3 s
    // waits below.
    portal.request(TEST_INTERFACE, "Ask", {}, {}, 60s, [&answer](Response r) { answer.set_value(std::move(r)); });
    ASSERT_TRUE(fake.wait_for("Ask"));
    std::promise<void> session_closed;
    auto session_future = session_closed.get_future();
    Session session(portal, portal.session_path("s3"), [&session_closed] { session_closed.set_value(); });

    // Stopping the bus fails the pending request, closes the session and runs its callback, and
    // marks the client disconnected. Later requests fail at once.
    bus.stop();
    ASSERT_EQ(answered.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(answered.get().status, Status::Failed);
    ASSERT_EQ(session_future.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(session.closed());
    EXPECT_FALSE(portal.connected());
    const Response late = portal.request_wait(TEST_INTERFACE, "Ask", {}, {}, 5s);
    EXPECT_EQ(late.status, Status::Failed);
}

}  // namespace
}  // namespace murmel::portal
