// The paste keystroke through the compositor's virtual keyboard (zwp_virtual_keyboard_v1, offered
// by wlroots compositors), and the focused window's app_id through the foreign-toplevel list
// (zwlr_foreign_toplevel_manager_v1) where the compositor has one.
//
// Threads: the connection's event thread follows the toplevels; post_paste and
// focused_window_class may be called from any other thread (one at a time under a mutex).

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "murmel/paster/connection_wayland.h"
#include "murmel/paster/evdev_codes.h"
#include "murmel/paster/wayland.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace murmel {
namespace {

// How long each sync waits for the compositor's answer: at construction, before reading the
// toplevels, and after a paste.
constexpr std::chrono::milliseconds ANSWER_LIMIT{2000};
/// Key states of wl_keyboard (the virtual keyboard takes the same values).
constexpr std::uint32_t KEY_RELEASED = 0, KEY_PRESSED = 1;

/// The default keymap with a US layout, as xkbcommon builds it; keys are sent as evdev codes,
/// which this keymap maps the usual way.
class Keymap {
public:
    Keymap() {
        _context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!_context) throw std::runtime_error("xkbcommon не создал контекст");
        // Only the layout is named; null rules, model, variant and options leave those to
        // xkbcommon's defaults.
        const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
        _keymap = xkb_keymap_new_from_names(_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        // A throwing constructor runs no destructor, so the context is released here by hand.
        if (!_keymap) {
            xkb_context_unref(_context);
            throw std::runtime_error("xkbcommon не собрал раскладку us");
        }
    }
    ~Keymap() {
        xkb_keymap_unref(_keymap);
        xkb_context_unref(_context);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    /// The keymap text in a sealed-size memory file, as the protocol hands it over.
    std::pair<int, std::uint32_t> memfd() const {
        // The returned string is heap-allocated by xkbcommon; it is copied and freed at once, so a
        // later throw leaks nothing.
        char* text = xkb_keymap_get_as_string(_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (!text) throw std::runtime_error("xkbcommon не выдал раскладку");
        const std::string keymap(text);
        std::free(text);
        const int fd = ::memfd_create("voxlet-keymap", MFD_CLOEXEC);
        const std::size_t size = keymap.size() + 1;  // with the terminating NUL
        // A short write counts as failure, and the file is closed so no descriptor outlives the
        // throw.
        if (fd < 0 || ::write(fd, keymap.c_str(), size) != static_cast<ssize_t>(size)) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("не удалось передать раскладку композитору");
        }
        // The caller owns the descriptor and closes it once the keymap request has been sent.
        return {fd, static_cast<std::uint32_t>(size)};
    }

    /// The modifier mask of a chord's modifier bits in this keymap.
    std::uint32_t mask(std::uint8_t modifiers) const {
        // Indices come from this keymap, so a modifier it lacks adds no bit. For example,
        // Ctrl+Shift with Control at index 2 and Shift at index 0 gives 0b101, i.e. 5.
        std::uint32_t mask = 0;
        const auto add = [&](std::uint8_t bit, const char* name) {
            const xkb_mod_index_t index = xkb_keymap_mod_get_index(_keymap, name);
            if ((modifiers & bit) && index != XKB_MOD_INVALID) mask |= 1u << index;
        };
        add(MOD_CTRL, XKB_MOD_NAME_CTRL);
        add(MOD_SHIFT, XKB_MOD_NAME_SHIFT);
        add(MOD_ALT, XKB_MOD_NAME_ALT);
        add(MOD_SUPER, XKB_MOD_NAME_LOGO);
        return mask;
    }

private:
    xkb_context* _context = nullptr;
    xkb_keymap* _keymap = nullptr;
};

/// The toplevels the compositor lists and which one is activated. Event thread only, except
/// through the mutex.
class Toplevels {
public:
    void attach(zwlr_foreign_toplevel_manager_v1* manager) {
        // The manager's second event, finished, is ignored.
        static const zwlr_foreign_toplevel_manager_v1_listener listener = {&Toplevels::_on_toplevel,
                                                                           [](void*, auto*) {}};
        zwlr_foreign_toplevel_manager_v1_add_listener(manager, &listener, this);
    }

    // Reads only committed state, so values between a handle's events and its done are not seen.
    // The map is ordered by handle address; with several activated entries, the first in that
    // order wins.
    std::optional<std::string> activated_app_id() const {
        std::lock_guard lock(_mutex);
        for (const auto& [handle, t] : _toplevels)
            if (t.activated && !t.app_id.empty()) return t.app_id;
        return std::nullopt;
    }

    // Takes no lock: ~VirtualKeyboard calls it right after _connection.stop().
    void destroy_all() {
        for (auto& [handle, t] : _toplevels) zwlr_foreign_toplevel_handle_v1_destroy(handle);
        _toplevels.clear();
    }

private:
    // Events fill the pending fields and done copies them into the committed ones, so a reader
    // never mixes two batches.
    struct Toplevel {
        std::string app_id, pending_app_id;
        bool activated = false, pending_activated = false;
    };

    // One static listener serves every handle, each carrying this object as user data; its entries
    // follow the event order title, app_id, output_enter, output_leave, state, done, closed,
    // parent.
    static void _on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                             zwlr_foreign_toplevel_handle_v1* handle) {
        static const zwlr_foreign_toplevel_handle_v1_listener listener = {
            [](void*, auto*, const char*) {},  // title
            [](void* d, zwlr_foreign_toplevel_handle_v1* h, const char* app_id) {
                auto* self = static_cast<Toplevels*>(d);
                std::lock_guard lock(self->_mutex);
                self->_toplevels[h].pending_app_id = app_id;
            },
            [](void*, auto*, wl_output*) {},  // output_enter
            [](void*, auto*, wl_output*) {},  // output_leave
            [](void* d, zwlr_foreign_toplevel_handle_v1* h, wl_array* states) {
                auto* self = static_cast<Toplevels*>(d);
                bool activated = false;
                // The wl_array size is in bytes: two states make 8 bytes, or 2 entries. The
                // toplevel counts as activated if any entry is the activated state.
                const auto* state = static_cast<const std::uint32_t*>(states->data);
                for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
                    activated = activated || state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
                std::lock_guard lock(self->_mutex);
                self->_toplevels[h].pending_activated = activated;
            },
            [](void* d, zwlr_foreign_toplevel_handle_v1* h) {  // done: the pending state holds
                auto* self = static_cast<Toplevels*>(d);
                std::lock_guard lock(self->_mutex);
                Toplevel& t = self->_toplevels[h];
                t.app_id = t.pending_app_id;
                t.activated = t.pending_activated;
            },
            [](void* d, zwlr_foreign_toplevel_handle_v1* h) {  // closed
                auto* self = static_cast<Toplevels*>(d);
                {
                    std::lock_guard lock(self->_mutex);
                    // The entry is erased under the lock before the handle is destroyed, so
                    // activated_app_id never sees an entry whose handle is gone.
                    self->_toplevels.erase(h);
                }
                zwlr_foreign_toplevel_handle_v1_destroy(h);
            },
            [](void*, auto*, zwlr_foreign_toplevel_handle_v1*) {},  // parent
        };
        auto* self = static_cast<Toplevels*>(data);
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, self);
        std::lock_guard lock(self->_mutex);
        // An empty entry is made at once, so the handle is listed even before its first done.
        self->_toplevels[handle];
    }

    mutable std::mutex _mutex;
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> _toplevels;
};

// A KeyPoster that types the chord through a virtual keyboard on the bound seat. It also reports
// the focused window's app_id when the foreign-toplevel list is offered.
class VirtualKeyboard final : public KeyPoster {
public:
    /// Throws std::runtime_error without a compositor or without a virtual keyboard.
    VirtualKeyboard() {
        _manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            _connection.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
        if (!_manager) throw std::runtime_error("у Wayland-композитора нет виртуальной клавиатуры");
        _seat = static_cast<wl_seat*>(_connection.bind(&wl_seat_interface, 1));
        if (!_seat) throw std::runtime_error("у Wayland-композитора нет устройства ввода (wl_seat)");
        // The toplevel list is optional: without it construction still succeeds and
        // focused_window_class returns none.
        _toplevel_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            _connection.bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
        if (_toplevel_manager) _toplevels.attach(_toplevel_manager);
        _keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(_manager, _seat);
        // The virtual keyboard protocol needs a keymap before any key request, so it is sent right
        // after creation.
        const auto [fd, size] = _keymap.memfd();
        zwp_virtual_keyboard_v1_keymap(_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
        ::close(fd);
        // The event thread starts only after every listener is attached. A failed sync or a dead
        // connection within ANSWER_LIMIT fails construction.
        _connection.start();
        if (!_connection.sync(ANSWER_LIMIT) || !_connection.alive())
            throw std::runtime_error("Wayland-композитор не принял виртуальную клавиатуру");
    }

    ~VirtualKeyboard() override {
        // Events stop first so no listener runs on handles being destroyed; the final flush sends
        // the destroy requests out.
        _connection.stop();
        _toplevels.destroy_all();
        if (_toplevel_manager) zwlr_foreign_toplevel_manager_v1_destroy(_toplevel_manager);
        zwp_virtual_keyboard_v1_destroy(_keyboard);
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(_manager));
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(_seat));
        _connection.flush();
    }

    bool alive() const { return _connection.alive(); }

    std::optional<WindowClass> focused_window_class() override {
        // No toplevel manager, or no sync answer within ANSWER_LIMIT, gives none. The app_id fills
        // both fields of WindowClass.
        if (!_toplevel_manager || !_connection.sync(ANSWER_LIMIT)) return std::nullopt;
        auto app_id = _toplevels.activated_app_id();
        if (!app_id) return std::nullopt;
        return WindowClass{*app_id, *app_id};
    }

    // The key code is resolved before the lock, so an unknown key throws before any input is sent.
    void post_paste(const Chord& chord) override {
        const auto key = evdev_key_code(chord.key);
        if (!key) throw std::runtime_error("нет кода клавиши для " + chord.to_string());
        const std::vector<std::uint16_t> modifiers = evdev_modifier_codes(chord.modifiers);
        std::lock_guard lock(_mutex);
        // Modifiers the user still holds (the hotkey's) are released first, so the target sees
        // exactly the chord.
        zwp_virtual_keyboard_v1_modifiers(_keyboard, 0, 0, 0, 0);
        for (std::uint16_t code : EVDEV_MODIFIER_KEYS) _key(code, KEY_RELEASED);
        // For Ctrl+V: all eight modifier keys go up, Control goes down, and the mask is set to
        // Control's bit. Then V goes down and up, Control goes up, and the mask returns to zero.
        for (std::uint16_t code : modifiers) _key(code, KEY_PRESSED);
        // The mask is sent as well as the key events, so the target sees the chord's modifiers as
        // depressed.
        zwp_virtual_keyboard_v1_modifiers(_keyboard, _keymap.mask(chord.modifiers), 0, 0, 0);
        _key(*key, KEY_PRESSED);
        _key(*key, KEY_RELEASED);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) _key(*it, KEY_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(_keyboard, 0, 0, 0, 0);
        // A sync within ANSWER_LIMIT confirms the compositor took the keys; otherwise the paste
        // throws.
        if (!_connection.sync(ANSWER_LIMIT))
            throw std::runtime_error("Wayland-композитор не принял нажатие клавиш");
    }

private:
    void _key(std::uint16_t code, std::uint32_t state) {
        // Timestamps are steady_clock milliseconds cut to 32 bits, so they wrap after about 49.7
        // days.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const auto ms =
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        zwp_virtual_keyboard_v1_key(_keyboard, ms, code, state);
    }

    wl::Connection _connection;
    Keymap _keymap;
    Toplevels _toplevels;
    zwp_virtual_keyboard_manager_v1* _manager = nullptr;
    wl_seat* _seat = nullptr;
    zwlr_foreign_toplevel_manager_v1* _toplevel_manager = nullptr;
    zwp_virtual_keyboard_v1* _keyboard = nullptr;
    // Serialises post_paste callers so two chords never interleave.
    std::mutex _mutex;
};

}  // namespace

// Keeps one keyboard for the process and reuses it while its connection is alive. A dead one is
// reset before a new one is built; a failed build returns null and caches nothing, so the next
// call tries again.
KeyPoster* wayland_virtual_keyboard() {
    static std::mutex mutex;
    static std::unique_ptr<VirtualKeyboard> keyboard;
    std::lock_guard lock(mutex);
    if (keyboard && keyboard->alive()) return keyboard.get();
    keyboard.reset();
    try {
        keyboard = std::make_unique<VirtualKeyboard>();
    } catch (const std::exception&) {
        return nullptr;
    }
    return keyboard.get();
}

}  // namespace murmel
