#pragma once
// Modal user interaction used by the menu commands and the onboarding: a dialog with one text
// field and an alert. The commands take them as functions, so they run in tests without a
// display; the Qt dialog below is the program's (alerts come from the shell).
//
// Threads: main thread only (they run a nested event loop).

#include <functional>
#include <optional>
#include <string>

class QString;
class QWidget;

namespace murmel {

/// The look of a modal dialog with one text field.
struct TextPrompt {
    std::string title;
    std::string message;
    std::string default_text;
    std::string ok_label;
    std::string cancel_label;
    int field_width = 0;
    int field_height = 0;
};

/// Shows the dialog; the entered text, or none when it was cancelled.
using AskText = std::function<std::optional<std::string>(const TextPrompt&)>;
/// Shows a modal alert with a title, a text and one OK button.
using ShowAlert = std::function<void(const std::string& title, const std::string& text)>;

/// The Qt dialog: a QDialog with the message, a QLineEdit of the given size and two buttons.
std::optional<std::string> qt_ask_text(const TextPrompt& prompt);

/// Asks, window-modal over `parent` and without blocking, whether to remove something: "Удалить"
/// calls `yes`; "Отмена" (the default and Esc) does nothing.
void ask_removal(QWidget* parent, const QString& question, std::function<void()> yes);

}  // namespace murmel
