// The RemoteDesktop key poster against a stand-in portal: the consent asked on the first paste
// without waiting for it, the keys of a started session, the restore token kept between runs, a
// refusal that is not asked again, and a session the desktop closed that is opened again.

#include "murmel/paster/remote_desktop_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/fake_portal.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using portal::Dict;
using portal::ObjectPath;
using portal::Value;
using testing::PortalCall;

// The portal interface that every handler below is registered on and every property is set on.
constexpr const char* RD = "org.freedesktop.portal.RemoteDesktop";
const Chord CTRL_V{MOD_CTRL, "v"};

// Each test gets its own private bus, portal and temp dir, so tokens and recorded calls never leak
// between tests; the portal handlers and the test thread share `starts` and `keys` under `mutex`.
struct RemoteDesktopTest : ::testing::Test {
    testing::TempDir dir;
    testing::PrivateBus bus;
    testing::FakePortal fake{bus.address()};
    std::mutex mutex;
    std::vector<PortalCall> starts;          // Start calls not answered yet
    std::vector<std::pair<int, unsigned>> keys;  // (code, state) as the portal got them
    // When true, Start is answered inside its handler with one device. When false, the call waits
    // in `starts` until answer() plays the user.
    bool answer_start_at_once = false;

    RemoteDesktopTest() {
        fake.set_property(RD, "AvailableDeviceTypes", std::uint32_t{7});
        // The reply's session handle is built from the caller's own session_handle_token. A later
        // Closed signal sent on that same path therefore reaches the client's session.
        fake.on(RD, "CreateSession", [this](const PortalCall& call) {
            const auto* options = call.args.back().get<Dict>();
            const auto* token = portal::find<std::string>(*options, "session_handle_token");
            fake.respond(call, 0, {{"session_handle", call.object_path("session", *token)}});
            return request(call);
        });
        // SelectDevices is accepted at once; the options it carried are checked afterwards through
        // fake.calls().
        fake.on(RD, "SelectDevices", [this](const PortalCall& call) {
            fake.respond(call, 0);
            return request(call);
        });
        fake.on(RD, "Start", [this](const PortalCall& call) {
            std::lock_guard lock(mutex);
            if (answer_start_at_once)
                fake.respond(call, 0, {{"devices", std::uint32_t{1}}});
            else
                starts.push_back(call);
            return request(call);
        });
        // Records argument 2 as the key code and argument 3 as the state, in arrival order. The
        // empty reply counts as accepted, unlike the handler that returns no value in the last
        // test.
        fake.on(RD, "NotifyKeyboardKeycode", [this](const PortalCall& call) {
            std::lock_guard lock(mutex);
            keys.emplace_back(*call.args[2].get<std::int32_t>(), *call.args[3].get<std::uint32_t>());
            return std::optional(std::vector<Value>{});
        });
    }

    // Request-style methods reply with a request object path made from the call's token; their
    // actual result is sent separately through respond().
    static std::optional<std::vector<Value>> request(const PortalCall& call) {
        return std::vector<Value>{ObjectPath{call.object_path("request", call.token())}};
    }

    // The token file lives in the test's own temp dir, so two clients built in one test share it
    // while separate tests do not.
    RemoteDesktopKeys::Options options() {
        RemoteDesktopKeys::Options o;
        o.bus_address = bus.address();
        o.token_file = dir / "remote-desktop-token";
        return o;
    }

    // The user's answer to the question that is open now.
    void answer(std::uint32_t code, Dict results = {{"devices", std::uint32_t{1}}}) {
        // Polls up to 300 times at 10 ms, about three seconds, for a held Start. It answers the
        // oldest one with `code`: 0 leads to Started in these tests and 1 to Refused.
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!starts.empty()) {
                    fake.respond(starts.front(), code, std::move(results));
                    starts.erase(starts.begin());
                    return;
                }
            }
            // The lock is released before sleeping so the portal handler can push a Start in the
            // meantime.
            std::this_thread::sleep_for(10ms);
        }
        // FAIL() returns only from this helper; the calling test goes on to its next assertion.
        FAIL() << "no question was asked";
    }

    // Polls for about three seconds because the client changes state only after the portal's reply
    // reaches it. The return value re-checks the state, so a timeout reads as false.
    static bool reaches(RemoteDesktopKeys& k, RemoteDesktopKeys::State state) {
        for (int i = 0; i < 300 && k.state() != state; ++i) std::this_thread::sleep_for(10ms);
        return k.state() == state;
    }

    // Counts the recorded calls of one member over the whole test, for example 1 CreateSession
    // after a refusal and 2 after a reopen.
    std::size_t count(const std::string& member) {
        std::size_t n = 0;
        for (const auto& c : fake.calls()) n += c.member == member;
        return n;
    }

    // Copies under the lock so the comparison runs on a snapshot while the handler may still
    // append.
    std::vector<std::pair<int, unsigned>> keys_seen() {
        std::lock_guard lock(mutex);
        return keys;
    }
};

TEST_F(RemoteDesktopTest, TheFirstPasteAsksWithoutWaitingAndTheNextOnePastes) {
    RemoteDesktopKeys k(options());
    EXPECT_TRUE(k.available());
    const auto start = std::chrono::steady_clock::now();
    try {
        k.post_paste(CTRL_V);
        ADD_FAILURE() << "pasted before the user agreed";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ждёт разрешения"), std::string::npos) << e.what();
    }
    // Together with the thrown message, this shows the first paste starts the question and returns
    // without blocking on it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the paste waited for the question";
    answer(0);
    // The state can reach Started only after answer(0) releases the held Start.
    ASSERT_TRUE(reaches(k, RemoteDesktopKeys::State::Started));

    // Version 1 (GNOME 43): a keyboard and nothing to persist.
    const auto select = fake.wait_for("SelectDevices");
    ASSERT_TRUE(select);
    // No version property is set here, so SelectDevices must ask for types 1 with no persist_mode;
    // the next test sets version 2 and expects the opposite.
    const auto* options = select->args.back().get<Dict>();
    EXPECT_EQ(*portal::find<std::uint32_t>(*options, "types"), 1U);
    EXPECT_FALSE(portal::find<std::uint32_t>(*options, "persist_mode"));

    k.post_paste(CTRL_V);
    k.post_paste(Chord{static_cast<std::uint8_t>(MOD_CTRL | MOD_SHIFT), "v"});
    const std::vector<std::pair<int, unsigned>> expected{
        {42, 1}, {42, 0},                                       // a lone Shift opens the session's keys
        {29, 1}, {47, 1}, {47, 0}, {29, 0},                     // Ctrl+V
        {29, 1}, {42, 1}, {47, 1}, {47, 0}, {42, 0}, {29, 0},  // Ctrl+Shift+V
    };
    // The opening Shift pair appears once, before the first chord only. The second post_paste
    // reuses the session without repeating it.
    EXPECT_EQ(keys_seen(), expected);
    EXPECT_EQ(count("CreateSession"), 1U) << "one session for the program's life";
}

TEST_F(RemoteDesktopTest, WithVersionTwoTheConsentIsKeptForTheNextRun) {
    fake.set_property(RD, "version", std::uint32_t{2});
    {
        RemoteDesktopKeys k(options());
        EXPECT_THROW(k.post_paste(CTRL_V), std::runtime_error);
        // The results hand the client a restore_token, which it has to write to the token file.
        answer(0, {{"devices", std::uint32_t{1}}, {"restore_token", "d1e5-token"}});
        ASSERT_TRUE(reaches(k, RemoteDesktopKeys::State::Started));
    }
    // The file is read after `k` has been destroyed: it holds exactly the returned token and has
    // mode 0600, read and write for the owner only.
    EXPECT_EQ(testing::read_file(dir / "remote-desktop-token"), "d1e5-token");
    struct stat st {};
    ASSERT_EQ(stat((dir / "remote-desktop-token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    // The next run hands the token back; the portal starts without a question, and the first
    // paste waits for that instead of failing.
    answer_start_at_once = true;
    RemoteDesktopKeys next(options());
    EXPECT_NO_THROW(next.post_paste(CTRL_V));
    // Six events are the opening Shift press and release plus the four of Ctrl+V. The first client
    // never sent a key because its only post threw.
    EXPECT_EQ(keys_seen().size(), 6U);
    const auto calls = fake.calls();
    const PortalCall* last_select = nullptr;
    // The last SelectDevices belongs to the second client. It must ask for persist_mode 2 and hand
    // back the saved token.
    for (const auto& c : calls)
        if (c.member == "SelectDevices") last_select = &c;
    ASSERT_TRUE(last_select);
    const auto* options = last_select->args.back().get<Dict>();
    EXPECT_EQ(*portal::find<std::uint32_t>(*options, "persist_mode"), 2U);
    EXPECT_EQ(*portal::find<std::string>(*options, "restore_token"), "d1e5-token");
}

// A desktop that asks nothing (KDE): the first paste waits for the start and goes through.
TEST_F(RemoteDesktopTest, WhereTheDesktopAsksNothingTheFirstPasteWaitsForTheStart) {
    answer_start_at_once = true;
    RemoteDesktopKeys::Options o = options();
    // With asks_user false and Start answered at once, post_paste blocks until the session starts
    // and then sends its six key events.
    o.asks_user = false;
    RemoteDesktopKeys k(o);
    EXPECT_NO_THROW(k.post_paste(CTRL_V));
    EXPECT_EQ(keys_seen().size(), 6U);
}

TEST_F(RemoteDesktopTest, ARefusalIsNotAskedAgain) {
    RemoteDesktopKeys k(options());
    EXPECT_THROW(k.post_paste(CTRL_V), std::runtime_error);
    // A nonzero code with empty results moves the client to Refused.
    answer(1, {});
    ASSERT_TRUE(reaches(k, RemoteDesktopKeys::State::Refused));
    for (int i = 0; i < 2; ++i) {
        try {
            k.post_paste(CTRL_V);
            ADD_FAILURE() << "pasted after a refusal";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("не разрешён"), std::string::npos) << e.what();
        }
    }
    // Both later posts threw the refusal message without a new CreateSession or any key event, so
    // the refusal is remembered and not asked again.
    EXPECT_EQ(count("CreateSession"), 1U);
    EXPECT_TRUE(keys_seen().empty());
    const auto close = fake.wait_for("Close");
    ASSERT_TRUE(close) << "the refused session is closed";
}

TEST_F(RemoteDesktopTest, ASessionTheDesktopClosedIsOpenedAgain) {
    answer_start_at_once = true;
    RemoteDesktopKeys k(options());
    EXPECT_THROW(k.post_paste(CTRL_V), std::runtime_error);  // no token: the first paste never waits
    ASSERT_TRUE(reaches(k, RemoteDesktopKeys::State::Started));
    const auto create = fake.wait_for("CreateSession");
    // Rebuilds the same session path the CreateSession handler returned, so the Closed signal
    // targets the client's live session.
    const auto* token = portal::find<std::string>(*create->args.back().get<Dict>(), "session_handle_token");
    fake.emit(create->object_path("session", *token), "org.freedesktop.portal.Session", "Closed", {Dict{}});
    ASSERT_TRUE(reaches(k, RemoteDesktopKeys::State::Closed));
    // After Closed, the next post throws but opens a new session. That session reaches Started
    // because Start is answered at once, which raises the CreateSession count to 2.
    EXPECT_THROW(k.post_paste(CTRL_V), std::runtime_error);
    ASSERT_TRUE(reaches(k, RemoteDesktopKeys::State::Started));
    EXPECT_EQ(count("CreateSession"), 2U);
    k.post_paste(CTRL_V);
    // Six events come from the new session's opening Shift plus Ctrl+V; the earlier posts sent
    // nothing.
    EXPECT_EQ(keys_seen().size(), 6U);
}

TEST_F(RemoteDesktopTest, AKeyThePortalRefusesEndsTheSession) {
    answer_start_at_once = true;
    RemoteDesktopKeys k(options());
    EXPECT_THROW(k.post_paste(CTRL_V), std::runtime_error);
    ASSERT_TRUE(reaches(k, RemoteDesktopKeys::State::Started));
    // The replacement handler returns no value, which makes the portal refuse the key. The state
    // is then Closed right after the throw, without polling, and Close is sent.
    fake.on(RD, "NotifyKeyboardKeycode", [](const PortalCall&) { return std::optional<std::vector<Value>>(); });
    EXPECT_THROW(k.post_paste(CTRL_V), std::runtime_error);
    EXPECT_EQ(k.state(), RemoteDesktopKeys::State::Closed);
    EXPECT_TRUE(fake.wait_for("Close")) << "the broken session is closed";
}

}  // namespace
}  // namespace murmel
