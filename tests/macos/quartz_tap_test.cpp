// The macOS listener loop and tap callback, over a recording fake of the Quartz calls.
#include "murmel/hotkey/quartz_tap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace murmel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each override appends a fixed name to log, so tests compare the exact call sequence. access and
// tap_created choose what preflight and create return.
struct FakeQuartz final : QuartzTapCalls {
    bool access = true;
    bool tap_created = true;
    std::vector<std::string> log;

    bool preflight_listen_access() override { log.push_back("preflight"); return access; }
    void request_listen_access() override { log.push_back("request"); }
    bool create_tap() override { log.push_back("create"); return tap_created; }
    void add_source_to_run_loop() override { log.push_back("source"); }
    // The argument picks the logged name, so a test can tell re-enabling from disabling.
    void enable_tap(bool enable) override { log.push_back(enable ? "enable" : "disable"); }
    void run_loop() override { log.push_back("run"); }
};

// calls holds Quartz call names and the "ready" entry interleaved, and message holds what ready
// received.
struct LoopCase {
    const char* name;
    bool access, tap_created;
    std::vector<std::string> calls;  // the Quartz calls and the ready report, in order
    const char* message;             // what ready received
};

// Three paths are expected. Without access, request and report LISTEN_ACCESS_MISSING without
// creating a tap. If creation fails, report TAP_CREATE_FAILED and skip the run loop. On success,
// add the source, enable, report an empty message, and only then run.
TEST(QuartzListener, StepsAndMessages) {
    const std::vector<LoopCase> cases = {
        {"no Input Monitoring: prompt, first message, no tap", false, true,
         {"preflight", "request", "ready"}, LISTEN_ACCESS_MISSING},
        {"tap not created: second message, no run loop", true, false,
         {"preflight", "create", "ready"}, TAP_CREATE_FAILED},
        {"tap works: source, enable, ready, then the run loop", true, true,
         {"preflight", "create", "source", "enable", "ready", "run"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQuartz quartz;
        quartz.access = c.access;
        quartz.tap_created = c.tap_created;
        // The sentinel shows whether ready was called at all, and every row expects it to be
        // replaced.
        std::string message = "(not reported)";
        // ready logs into the same vector as the fake, which places the report in order among the
        // Quartz calls.
        run_quartz_listener(quartz, [&](const std::string& m) {
            quartz.log.push_back("ready");
            message = m;
        });
        EXPECT_EQ(quartz.log, c.calls);
        EXPECT_EQ(message, c.message);
    }
}

// For both tap-disabled notices, handle_tap_notice must re-enable the tap and must neither read
// nor forward an event.
TEST(QuartzListener, DisabledNoticesReEnableWithoutReadingAnEvent) {
    for (std::uint32_t type : {TAP_DISABLED_BY_TIMEOUT, TAP_DISABLED_BY_USER_INPUT}) {
        FakeQuartz quartz;
        int reads = 0, handled = 0;
        handle_tap_notice(
            quartz, type, [&] { ++reads; return ModifierChange{}; },
            [&](const ModifierChange&) { ++handled; });
        EXPECT_THAT(quartz.log, ElementsAre("enable"));
        EXPECT_EQ(reads, 0);
        EXPECT_EQ(handled, 0);
    }
}

// Type 10 matches kCGEventKeyDown in the CoreGraphics header and must be ignored. Only the
// flags-changed notice reaches the handler, and neither notice touches the tap, so the log stays
// empty.
TEST(QuartzListener, ModifierChangesReachTheHandlerOthersDoNot) {
    FakeQuartz quartz;
    std::vector<ModifierChange> seen;
    auto handler = [&](const ModifierChange& e) { seen.push_back(e); };
    // Builds the change from the right-Option keycode with the Alternate mask plus the right-alt
    // device bit.
    auto read = [] { return quartz_modifier_change(RIGHT_OPTION_KEYCODE, kCGEventFlagMaskAlternate | NX_DEVICERALTKEYMASK); };

    handle_tap_notice(quartz, 10 /* key down */, read, handler);
    handle_tap_notice(quartz, TAP_EVENT_FLAGS_CHANGED, read, handler);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (ModifierChange{ModifierKey::right_alt, {ModifierKey::right_alt}}));
    EXPECT_THAT(quartz.log, IsEmpty());
}

// One handler throws a std::exception and one throws a plain int. Both must be absorbed, and a
// working handler afterwards must still be called exactly once.
TEST(QuartzListener, AFailingHandlerDoesNotLeaveTheCallback) {
    FakeQuartz quartz;
    auto read = [] { return ModifierChange{}; };
    // Reaching the next statement means nothing escaped (the function is noexcept).
    handle_tap_notice(quartz, TAP_EVENT_FLAGS_CHANGED, read,
                      [](const ModifierChange&) { throw std::runtime_error("boom"); });
    handle_tap_notice(quartz, TAP_EVENT_FLAGS_CHANGED, read, [](const ModifierChange&) { throw 42; });
    int handled = 0;
    handle_tap_notice(quartz, TAP_EVENT_FLAGS_CHANGED, read, [&](const ModifierChange&) { ++handled; });
    EXPECT_EQ(handled, 1);
}

TEST(QuartzEvents, FlagsBecomeModifierChanges) {
    using K = ModifierKey;
    constexpr std::uint64_t ALT = kCGEventFlagMaskAlternate, SHIFT = kCGEventFlagMaskShift;
    struct Case {
        std::int64_t keycode;
        std::uint64_t flags;
        ModifierChange expected;
    };
    // Each held set follows the device bits in flags. For example, keycode 58 with ALT and both
    // alt device bits gives the changed key left_alt and the held set {left_alt, right_alt}. The
    // Caps Lock row's 0x00010000 equals kCGEventFlagMaskAlphaShift in the CoreGraphics header.
    const Case cases[] = {
        {61, ALT | NX_DEVICERALTKEYMASK, {K::right_alt, {K::right_alt}}},
        {61, 0, {K::right_alt, {}}},
        {60, ALT | NX_DEVICERALTKEYMASK | SHIFT | NX_DEVICERSHIFTKEYMASK, {K::right_shift, {K::right_alt, K::right_shift}}},
        {58, ALT | NX_DEVICELALTKEYMASK | NX_DEVICERALTKEYMASK, {K::left_alt, {K::left_alt, K::right_alt}}},
        {59, kCGEventFlagMaskControl | NX_DEVICELCTLKEYMASK | NX_DEVICERCTLKEYMASK,
         {K::left_control, {K::left_control, K::right_control}}},
        {54, kCGEventFlagMaskCommand | NX_DEVICERCMDKEYMASK, {K::right_super, {K::right_super}}},
        {63, kCGEventFlagMaskSecondaryFn | SHIFT | NX_DEVICELSHIFTKEYMASK, {K::fn, {K::fn, K::left_shift}}},
        // Side-less flags (no device bits): the left key.
        {56, SHIFT, {K::left_shift, {K::left_shift}}},
        {55, kCGEventFlagMaskCommand, {K::left_super, {K::left_super}}},
        // Caps Lock is no modifier of ours; the held keys still count.
        {57, 0x00010000 | ALT | NX_DEVICERALTKEYMASK, {std::nullopt, {K::right_alt}}},
    };
    // Keycode and flags are streamed on failure because the rows carry no labels.
    for (const auto& c : cases)
        EXPECT_EQ(quartz_modifier_change(c.keycode, c.flags), c.expected) << c.keycode << " " << c.flags;
}

}  // namespace
}  // namespace murmel
