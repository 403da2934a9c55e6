// The desktop's shortcuts through a stand-in GlobalShortcuts portal: both shortcuts asked for at
// CreateSession, their keys as the desktop answers, presses of this session only, and BindShortcuts
// for a portal that binds nothing at CreateSession.

#include "murmel/hotkey/global_shortcuts_linux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/fake_portal.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using portal::Array;
using portal::Dict;
using portal::ObjectPath;
using portal::Struct;
using portal::Value;
using testing::PortalCall;

// The D-Bus interface name under which the fake portal registers handlers and emits signals.
constexpr const char* GS = "org.freedesktop.portal.GlobalShortcuts";

// The reply to a portal method is a request object path built from the call's token. The actual
// result is sent separately through `fake.respond`.
std::optional<std::vector<Value>> request(const PortalCall& call) {
    return std::vector<Value>{ObjectPath{call.object_path("request", call.token())}};
}

/// The ids and preferred keys of a shortcut list as the program sent it.
std::vector<std::pair<std::string, std::string>> asked(const Value& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Value& item : list.get<Array>()->items) {
        const auto& fields = item.get<Struct>()->fields;
        out.emplace_back(*fields[0].get<std::string>(),
                         *portal::find<std::string>(*fields[1].get<Dict>(), "preferred_trigger"));
    }
    return out;
}

// Builds the `shortcuts` result with signature `(sa{sv})`. Each entry is the shortcut id and a
// dict whose `trigger_description` holds the keys the desktop chose.
Array bound(const std::string& toggle, const std::string& hold) {
    const auto entry = [](const char* id, const std::string& keys) {
        return Value(Struct{{std::string(id), Dict{{"trigger_description", keys}}}});
    };
    return Array{"(sa{sv})", {entry("toggle", toggle), entry("hold", hold)}};
}

// `session` is filled in by the CreateSession handler. The counters are atomic because the test
// polls them while the callbacks may run on another thread.
struct GlobalShortcutsTest : ::testing::Test {
    testing::PrivateBus bus;
    testing::FakePortal fake{bus.address()};
    std::string session;
    std::atomic<int> presses{0}, releases{0}, toggles{0};

    // The callbacks are given in the order press, release, toggle.
    PortalShortcuts::Callbacks callbacks() {
        return {[this] { ++presses; }, [this] { ++releases; }, [this] { ++toggles; }};
    }
    // Activated / Deactivated of `shortcut` in session `handle`, as the desktop sends them.
    void send(const char* member, const std::string& handle, const char* shortcut) {
        // The signal's arguments are the session handle, the shortcut id, a timestamp of 0 and
        // empty options.
        fake.emit(portal::DESKTOP_PATH, GS, member,
                  {ObjectPath{handle}, std::string(shortcut), std::uint64_t{0}, Dict{}});
    }
    // Polls up to 300 times at 10 ms, about 3 s, then checks `done` once more for the result.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(10ms);
        return done();
    }
};

TEST_F(GlobalShortcutsTest, BindsBothAtCreateSessionAndRunsThePressesOfItsSession) {
    // The session path is built from the `session_handle_token` that the program sent in its last
    // argument. The reply is code 0 with both shortcuts already bound.
    fake.on(GS, "CreateSession", [this](const PortalCall& call) {
        const auto* options = call.args.back().get<Dict>();
        session = call.object_path("session", *portal::find<std::string>(*options, "session_handle_token"));
        fake.respond(call, 0, {{"session_handle", session}, {"shortcuts", bound("Meta+D", "Ctrl+Alt+H")}});
        return request(call);
    });
    PortalShortcuts shortcuts(callbacks(), bus.address());
    shortcuts.start(3s);

    const auto create = fake.wait_for("CreateSession");
    ASSERT_TRUE(create);
    const auto* sent = portal::find<Array>(*create->args.back().get<Dict>(), "shortcuts");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(asked(*sent), (std::vector<std::pair<std::string, std::string>>{
                                {"toggle", PORTAL_TOGGLE_TRIGGER}, {"hold", PORTAL_HOLD_TRIGGER}}));
    // The keys the desktop gave, not the ones asked for.
    EXPECT_EQ(shortcuts.toggle_keys(), "Meta+D");
    EXPECT_EQ(shortcuts.hold_keys(), "Ctrl+Alt+H");
    // CreateSession already bound both shortcuts, so no BindShortcuts call may follow.
    for (const auto& c : fake.calls()) EXPECT_NE(c.member, "BindShortcuts");

    send("Activated", session, "toggle");
    send("Deactivated", session, "toggle");  // a toggle's release means nothing
    send("Activated", session, "hold");
    send("Deactivated", session, "hold");
    send("Activated", "/org/freedesktop/portal/desktop/session/other/x", "toggle");  // not ours
    // The hold's release is the last event of this session. The 100 ms sleep then gives the
    // foreign session's activation time to be miscounted, if it were counted.
    ASSERT_TRUE(eventually([&] { return releases == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
}

TEST_F(GlobalShortcutsTest, BindsAfterwardsWhenCreateSessionBoundNothing) {
    fake.on(GS, "CreateSession", [this](const PortalCall& call) {
        const auto* options = call.args.back().get<Dict>();
        session = call.object_path("session", *portal::find<std::string>(*options, "session_handle_token"));
        // The reply has no `shortcuts`, which makes the program call BindShortcuts itself.
        fake.respond(call, 0, {{"session_handle", session}});
        return request(call);
    });
    fake.on(GS, "BindShortcuts", [this](const PortalCall& call) {
        fake.respond(call, 0, {{"shortcuts", bound("Ctrl+Alt+D", "Ctrl+Alt+H")}});
        return request(call);
    });
    PortalShortcuts shortcuts(callbacks(), bus.address());
    shortcuts.start(3s);
    const auto bind = fake.wait_for("BindShortcuts");
    ASSERT_TRUE(bind);
    // BindShortcuts takes the session handle first and the shortcut list second.
    EXPECT_EQ(*bind->args[0].get<ObjectPath>(), ObjectPath{session});
    EXPECT_EQ(asked(bind->args[1]).size(), 2u);
    EXPECT_EQ(shortcuts.toggle_keys(), "Ctrl+Alt+D");
}

TEST_F(GlobalShortcutsTest, ARefusalIsAnErrorWithItsStep) {
    fake.on(GS, "CreateSession", [this](const PortalCall& call) {
        // Response code 2 is a refusal. `start` must throw with a message naming the step,
        // CreateSession.
        fake.respond(call, 2);
        return request(call);
    });
    PortalShortcuts shortcuts(callbacks(), bus.address());
    try {
        shortcuts.start(3s);
        FAIL() << "started without a session";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("CreateSession"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace murmel
