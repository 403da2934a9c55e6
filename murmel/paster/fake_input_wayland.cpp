// The paste keystroke through KWin's fake-input interface (org_kde_kwin_fake_input, version 4 and
// later have keys). KWin offers it only to programs whose installed .desktop file names their
// executable and lists the interface in X-KDE-Wayland-Interfaces, as the package's does; to any
// other program the global is simply absent.
//
// Threads: post_paste may be called from any thread but the connection's event thread (one at a
// time under a mutex).

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "kde-fake-input-client.h"
#include "murmel/paster/connection_wayland.h"
#include "murmel/paster/evdev_codes.h"
#include "murmel/paster/wayland.h"

namespace murmel {
namespace {

constexpr std::chrono::milliseconds ANSWER_LIMIT{2000};
constexpr std::uint32_t KEY_RELEASED = 0, KEY_PRESSED = 1;
constexpr std::uint32_t FIRST_VERSION_WITH_KEYS = 4;

class FakeInputKeyboard final : public KeyPoster {
public:
    /// Throws std::runtime_error without a compositor or when it offers no fake-input keyboard.
    FakeInputKeyboard() {
        std::uint32_t version = 0;
        _input = static_cast<org_kde_kwin_fake_input*>(
            _connection.bind(&org_kde_kwin_fake_input_interface, FIRST_VERSION_WITH_KEYS, &version));
        if (!_input) throw std::runtime_error("KWin не даёт этой программе ввод клавиш (fake-input)");
        if (version < FIRST_VERSION_WITH_KEYS) {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(_input));
            throw std::runtime_error("fake-input этой версии KWin не умеет нажимать клавиши");
        }
        org_kde_kwin_fake_input_authenticate(_input, "Voxlet", "вставка продиктованного текста");
        _connection.start();
        if (!_connection.sync(ANSWER_LIMIT) || !_connection.alive())
            throw std::runtime_error("KWin не ответил на запрос ввода клавиш");
    }

    ~FakeInputKeyboard() override {
        _connection.stop();
        org_kde_kwin_fake_input_destroy(_input);
        _connection.flush();
    }

    bool alive() const { return _connection.alive(); }

    /// None: KWin tells no client which window has the focus.
    std::optional<WindowClass> focused_window_class() override { return std::nullopt; }

    void post_paste(const Chord& chord) override {
        const auto key = evdev_key_code(chord.key);
        if (!key) throw std::runtime_error("нет кода клавиши для " + chord.to_string());
        const std::vector<std::uint16_t> modifiers = evdev_modifier_codes(chord.modifiers);
        std::lock_guard lock(_mutex);
        // Modifiers the user still holds (the hotkey's) are released first, so the target sees
        // exactly the chord.
        for (std::uint16_t code : EVDEV_MODIFIER_KEYS) _key(code, KEY_RELEASED);
        for (std::uint16_t code : modifiers) _key(code, KEY_PRESSED);
        _key(*key, KEY_PRESSED);
        _key(*key, KEY_RELEASED);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) _key(*it, KEY_RELEASED);
        if (!_connection.sync(ANSWER_LIMIT)) throw std::runtime_error("KWin не принял нажатие клавиш");
    }

private:
    void _key(std::uint16_t code, std::uint32_t state) { org_kde_kwin_fake_input_keyboard_key(_input, code, state); }

    wl::Connection _connection;
    org_kde_kwin_fake_input* _input = nullptr;
    std::mutex _mutex;
};

}  // namespace

KeyPoster* kwin_fake_input_keyboard() {
    static std::mutex mutex;
    static std::unique_ptr<FakeInputKeyboard> keyboard;
    std::lock_guard lock(mutex);
    if (keyboard && keyboard->alive()) return keyboard.get();
    keyboard.reset();
    try {
        keyboard = std::make_unique<FakeInputKeyboard>();
    } catch (const std::exception&) {
        return nullptr;
    }
    return keyboard.get();
}

}  // namespace murmel
