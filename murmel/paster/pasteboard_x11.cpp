// The X selections through this process's own selection owner (selection_owner_x11.h) rather
// than QClipboard, so that the paste sees the target's request for the text. Any thread; the
// owner serves on a thread of its own, so a job thread may wait for the target's read while the
// program's main thread is busy.

#include <memory>
#include <mutex>

#include "murmel/base/log.h"
#include "murmel/paster/paster.h"
#include "murmel/paster/system_linux.h"
#include "murmel/paster/selection_owner_x11.h"
#include "murmel/paster/selection_reader_x11.h"

namespace murmel {
namespace {

/// How long a read of another client's selection may take in all.
constexpr std::chrono::milliseconds READ_LIMIT{1000};
/// How long an offer on XWayland waits for the compositor to look at it.
constexpr std::chrono::milliseconds BRIDGE_NOTICE_LIMIT{500};
/// How long after that look the compositor's clipboard keeper may take to read the text.
constexpr std::chrono::milliseconds BRIDGE_KEEPER_LIMIT{300};

class XPasteboard final : public Pasteboard {
public:
    std::optional<std::string> read_text() override {
        if (auto held = _owner().held(Selection::Clipboard)) return held->plain_text();
        return SelectionReader().read_text(Selection::Clipboard, READ_LIMIT);
    }

    void write_text(const std::string& text) override {
        _owner().own(Selection::Clipboard, SelectionData::text(text, false));
    }

    ClipContents read_contents(Selection selection) override {
        ClipItem item;
        if (auto held = _owner().held(selection))
            item = held->item();
        else
            item = SelectionReader().read_all(selection, RESTORE_CAP_BYTES, READ_LIMIT);
        if (item.empty()) return {};
        return {std::move(item)};
    }

    /// `bridged`: the X server is XWayland and the compositor hands its clipboard on to Wayland
    /// clients (GNOME). The compositor takes notice of a new owner a moment later, and a paste
    /// before that would give the Wayland client what was there before: an offer waits, briefly,
    /// for the compositor to ask for its targets (and for its own copy of the text).
    explicit XPasteboard(bool bridged = false) : _bridged(bridged) {}

    void offer_text(const std::string& text, bool marked, const std::vector<Selection>& selections) override {
        SelectionOwner& owner = _owner();
        const std::uint64_t offer = owner.new_offer();
        for (Selection s : selections) owner.own(s, SelectionData::text(text, marked), offer);
        if (!_bridged) return;
        if (!owner.wait_for_look(BRIDGE_NOTICE_LIMIT)) {
            log::warn("the compositor did not look at the new clipboard within %lld ms",
                      static_cast<long long>(BRIDGE_NOTICE_LIMIT.count()));
            return;
        }
        // GNOME keeps a copy of each new clipboard and reads the text right after that look;
        // that read is no paste, so the receipt counts the reads after it.
        owner.wait_for_read(BRIDGE_KEEPER_LIMIT);
        owner.renew_offer();
    }

    bool wait_for_read(std::chrono::milliseconds timeout) override { return _owner().wait_for_read(timeout); }

    void write_contents(Selection selection, const ClipContents& contents) override {
        if (!contents.empty()) _owner().own(selection, SelectionData::contents(contents.front()));
    }

private:
    /// The owner, started on first use and again after its connection broke.
    SelectionOwner& _owner() {
        std::lock_guard lock(_mutex);
        if (!_selection_owner || !_selection_owner->alive())
            _selection_owner = std::make_unique<SelectionOwner>();
        return *_selection_owner;
    }

    const bool _bridged;
    std::mutex _mutex;
    std::unique_ptr<SelectionOwner> _selection_owner;
};

}  // namespace

Pasteboard& x11_pasteboard() {
    static XPasteboard board;
    return board;
}

Pasteboard& xwayland_pasteboard() {
    static XPasteboard board(true);
    return board;
}

}  // namespace murmel
