// The Wayland clipboard through this process's own data-control client (data_control_wayland.h),
// following the X11 backend's rules: the text under the usual text types with the marks beside
// it, the receipt when another client read the text, the restore of every type kept. Any thread.

#include <memory>
#include <mutex>
#include <stdexcept>

#include "murmel/paster/data_control_wayland.h"
#include "murmel/paster/wayland.h"

namespace murmel {
namespace {

/// How long a read of another client's selection may take in all.
constexpr std::chrono::milliseconds READ_LIMIT{1000};

class WaylandPasteboard final : public Pasteboard {
public:
    std::optional<std::string> read_text() override {
        wl::DataControl* control = _control();
        if (!control) return std::nullopt;
        if (auto held = control->held(Selection::Clipboard)) return held->plain_text();
        return control->read_text(Selection::Clipboard, READ_LIMIT);
    }

    void write_text(const std::string& text) override {
        _required().own(Selection::Clipboard, SelectionData::text(text, false));
    }

    ClipContents read_contents(Selection selection) override {
        wl::DataControl* control = _control();
        if (!control) return {};
        ClipItem item;
        if (auto held = control->held(selection))
            item = held->item();
        else
            item = control->read_all(selection, RESTORE_CAP_BYTES, READ_LIMIT);
        if (item.empty()) return {};
        return {std::move(item)};
    }

    void offer_text(const std::string& text, bool marked, const std::vector<Selection>& selections) override {
        wl::DataControl& control = _required();
        const std::uint64_t offer = control.new_offer();
        for (Selection s : selections) control.own(s, SelectionData::text(text, marked), offer);
    }

    bool wait_for_read(std::chrono::milliseconds timeout) override {
        wl::DataControl* control = _control();
        return control && control->wait_for_read(timeout);
    }

    void write_contents(Selection selection, const ClipContents& contents) override {
        if (!contents.empty()) _required().own(selection, SelectionData::contents(contents.front()));
    }

    bool available() { return _control() != nullptr; }

private:
    /// The client, started on first use and again after its connection broke; nullptr (the
    /// reason kept) without a compositor or without data-control.
    wl::DataControl* _control() {
        std::lock_guard lock(_mutex);
        if (_data_control && _data_control->alive()) return _data_control.get();
        _data_control.reset();
        try {
            _data_control = std::make_unique<wl::DataControl>();
        } catch (const std::exception& e) {
            _failure = e.what();
        }
        return _data_control.get();
    }

    wl::DataControl& _required() {
        wl::DataControl* control = _control();
        if (!control) {
            std::lock_guard lock(_mutex);
            throw std::runtime_error("буфер обмена недоступен: " + _failure);
        }
        return *control;
    }

    std::mutex _mutex;
    std::unique_ptr<wl::DataControl> _data_control;
    std::string _failure;
};

WaylandPasteboard& board() {
    static WaylandPasteboard instance;
    return instance;
}

}  // namespace

Pasteboard& wayland_pasteboard() { return board(); }

bool wayland_data_control_available() { return board().available(); }

}  // namespace murmel
