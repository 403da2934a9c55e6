#pragma once
// The floating indicator: a small click-through pill at the top centre of the screen with the
// pointer that mirrors the dictation state (or shows the live processing seconds). It floats
// above normal windows on every desktop and never takes focus; it is raised again when shown and
// at each change of its text.
//
// Threads: created and used on the main thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "murmel/app/pill_position.h"
#include "murmel/app/core/shell.h"

class QLabel;

namespace murmel {

/// The geometries of the screens in Qt's (top-left) coordinates, the screen with the pointer
/// first (then the others in Qt's order).
std::vector<ScreenRect> qt_screen_geometries();

/// The panel's window flags on this system (on X11 an override-redirect window).
Qt::WindowFlags pill_window_flags();

/// The windowing-system traits that Qt's flags do not cover (on X11: an empty input shape, every
/// desktop, staying above managed windows). Called on the native window before it is first
/// shown; does nothing without a native window system.
void prepare_pill_window(QWidget& window);

class Pill final : public QWidget, public Indicator {
public:
    using ScreenSource = std::function<std::vector<ScreenRect>()>;

    /// Builds the panel with the idle text, positions it and shows it without activating.
    explicit Pill(ScreenSource screens = qt_screen_geometries);

    /// Moves the panel to the top centre of the first screen of the source.
    void reposition();
    /// Shows the state's words, or the processing counter; repositions first and raises after.
    void show_state(IndicatorState state, std::optional<std::chrono::seconds> elapsed) override;
    /// The text on display.
    std::string text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScreenSource screens_;
    QLabel* label_;
};

}  // namespace murmel
