/*
 * Reads another client's selection by asking its owner to convert it into a property on this
 * reader's own input-only window. read_all first converts TARGETS, decodes the reply into atom
 * names, then converts each kept target under one shared deadline and byte budget. read_text tries
 * UTF8_STRING, then STRING. _convert waits for the matching SelectionNotify and reads the
 * property, handing over to _receive_incr when the owner answers with INCR.
 */
#include "murmel/paster/selection_reader_x11.h"

#include <cstring>
#include <stdexcept>

#include "murmel/paster/selection_data.h"

namespace murmel {

using Clock = std::chrono::steady_clock;

SelectionReader::SelectionReader() {
    auto connection = x11::connect();
    if (!connection) throw std::runtime_error("нет связи с X-сервером (DISPLAY)");
    _connection = std::move(connection->first);
    xcb_connection_t* c = _connection.get();
    _window = xcb_generate_id(c);
    // Values follow the mask's bit order: override-redirect first, then the event mask;
    // PropertyChange is what lets _receive_incr see each INCR piece arrive.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, _window, x11::root_of(c, connection->second), -10, -10, 1, 1,
                      0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // The indices of `a` must match this name list's order.
    const auto a = x11::atoms(c, {"CLIPBOARD", "PRIMARY", "_VOXLET_READ", "INCR", "TARGETS"});
    _atom_clipboard = a[0], _atom_primary = a[1], _atom_property = a[2], _atom_incr = a[3],
    _atom_targets = a[4];
}

xcb_atom_t SelectionReader::_selection_atom(Selection selection) const {
    return selection == Selection::Primary ? _atom_primary : _atom_clipboard;
}

ClipItem SelectionReader::read_all(Selection selection, std::size_t cap, std::chrono::milliseconds limit) {
    xcb_connection_t* c = _connection.get();
    const auto deadline = Clock::now() + limit;
    const xcb_atom_t sel = _selection_atom(selection);
    // At 4 bytes per atom, the 1 << 16 byte cap allows up to 16384 advertised targets.
    const auto list = _convert(sel, "TARGETS", deadline, 1 << 16);
    if (!list) return {};
    std::vector<std::string> advertised;
    // A trailing partial atom is skipped: a 10-byte reply yields two atoms.
    for (std::size_t i = 0; i + 4 <= list->size(); i += 4) {
        xcb_atom_t a = 0;
        std::memcpy(&a, list->data() + i, 4);
        advertised.push_back(x11::atom_name(c, a));
    }
    ClipItem item;
    ContentsBudget budget(cap);
    for (const auto& target : targets_to_keep(advertised)) {
        // The deadline is shared, so a slow target leaves later targets less time or none.
        if (Clock::now() >= deadline) break;
        auto data = _convert(sel, target, deadline, budget.left());
        // Data is kept only when budget.take accepts its size; otherwise this target is dropped
        // and the loop goes on.
        if (data && budget.take(data->size())) item.emplace_back(target, std::move(*data));
    }
    return item;
}

std::optional<std::string> SelectionReader::read_text(Selection selection, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const xcb_atom_t sel = _selection_atom(selection);
    if (auto text = _convert(sel, UTF8_TARGET, deadline, RESTORE_CAP_BYTES)) return text;
    if (auto latin1 = _convert(sel, LATIN1_TARGET, deadline, RESTORE_CAP_BYTES))
        return utf8_from_latin1(*latin1);
    return std::nullopt;
}

std::optional<std::string> SelectionReader::_convert(xcb_atom_t selection, const std::string& target,
                                                     Clock::time_point deadline, std::size_t cap) {
    xcb_connection_t* c = _connection.get();
    const xcb_atom_t target_atom = target == "TARGETS" ? _atom_targets : x11::atom(c, target);
    // Clears any value left by an earlier conversion, so it cannot be taken for this reply.
    xcb_delete_property(c, _window, _atom_property);
    xcb_convert_selection(c, _window, selection, target_atom, _atom_property, XCB_CURRENT_TIME);
    xcb_flush(c);
    while (auto event = x11::wait_event(c, deadline)) {
        // Masking off the high bit also accepts events the owner delivered through SendEvent,
        // which is how SelectionNotify arrives.
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != _window || notify->selection != selection || notify->target != target_atom)
            continue;
        if (notify->property == XCB_ATOM_NONE) return std::nullopt;  // refused, or no owner
        // Deleting the property on read is also what tells an INCR owner to write the first piece.
        auto property = x11::get_property(c, _window, _atom_property, /*remove=*/true);
        if (!property) return std::nullopt;
        if (property->type == _atom_incr) return _receive_incr(deadline, cap);
        if (property->bytes.size() > cap) return std::nullopt;
        return std::move(property->bytes);
    }
    return std::nullopt;
}

std::optional<std::string> SelectionReader::_receive_incr(Clock::time_point deadline, std::size_t cap) {
    xcb_connection_t* c = _connection.get();
    std::string out;
    // The owner writes a piece after each deletion of the property; an empty piece ends it.
    while (auto event = x11::wait_event(c, deadline)) {
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        // Only new values count; the deletions made by this code's own reads also raise
        // PropertyNotify.
        if (notify->window != _window || notify->atom != _atom_property ||
            notify->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        auto piece = x11::get_property(c, _window, _atom_property, /*remove=*/true);
        if (!piece) continue;
        if (piece->bytes.empty()) return out;
        out += piece->bytes;
        if (out.size() > cap) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace murmel
