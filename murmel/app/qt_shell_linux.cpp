#include "murmel/app/qt_shell.h"

#include <QApplication>
#include <QDBusMessage>
#include <QFont>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

#include "murmel/app/core/instances.h"
#include "murmel/app/state_texts.h"
#include "murmel/base/session.h"
#include "murmel/texts/texts.h"
#include "murmel/recorder/audio_helper_linux.h"

namespace murmel {

namespace {

const char* const NOTIFY_SERVICE = "org.freedesktop.Notifications";
const char* const NOTIFY_PATH = "/org/freedesktop/Notifications";
constexpr int ICON_SIZE = 64;

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QtShell::QtShell()
    : menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>()),
      // Connecting once here keeps the first notification from waiting for the bus.
      bus_(QDBusConnection::sessionBus()) {
    tray_->setContextMenu(menu_.get());
    show_state(IndicatorState::idle, false);  // an icon before show(), or Qt warns
    tray_->show();
    show_state(IndicatorState::idle, false);  // now the embedded window exists and takes the name
}

QtShell::~QtShell() = default;

void QtShell::show_state(IndicatorState state, bool named) {
    const QString full = q(status_title(state, named));
    // The picture is the symbol alone: a tray slot is too small for the name.
    tray_->setIcon(_symbol_icon(state));
    tray_->setToolTip(full);
    // On X11 the icon is an embedded window of Qt's own; naming it after the title lets tray
    // hosts, screen readers and the desktop tests read the state without hovering.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys")) widget->setWindowTitle(full);
}

QIcon QtShell::_symbol_icon(IndicatorState state) {
    auto it = icons_.find(state);
    if (it != icons_.end()) return it->second;
    QPixmap pixmap(ICON_SIZE, ICON_SIZE);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QFont font(QStringLiteral("Noto Color Emoji"));
        font.setPixelSize(ICON_SIZE * 3 / 4);
        painter.setFont(font);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(state_symbol(state)));
    }
    QIcon icon(pixmap);
    icons_.emplace(state, icon);
    return icon;
}

void QtShell::set_last_title(const std::string& title) {
    if (last_item_) last_item_->setText(q(title));
}

void QtShell::notify(const std::string& text) {
    if (!bus_.isConnected()) return;  // no session bus: dropped
    QDBusMessage call =
        QDBusMessage::createMethodCall(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QStringLiteral("Voxlet") << 0u << QString() << QStringLiteral("Voxlet") << q(text) << QStringList()
         << QVariantMap() << -1;
    // send() queues the call and returns; the answer (or a failure) is never waited for.
    bus_.send(call);
}

void QtShell::alert(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, q(title), q(text), QMessageBox::Ok);
    box.exec();
}

void QtShell::add_quit_item(std::function<void()> on_quit) {
    menu_->addSeparator();
    QObject::connect(menu_->addAction(QString::fromUtf8(texts::MENU_QUIT)), &QAction::triggered,
                     [on_quit = std::move(on_quit)] { on_quit(); });
}

const char* ThemeSounds::event_id(Sound sound) {
    switch (sound) {
        case Sound::start: return "message-new-instant";
        case Sound::stop: return "audio-volume-change";
        case Sound::done: return "complete";
        case Sound::error: return "dialog-warning";
    }
    return "";
}

void ThemeSounds::play(Sound sound) {
    if (const std::string_view id = event_id(sound); !id.empty()) helper_->play(id, id);
}

std::unique_ptr<SystemShell> make_system_shell() { return std::make_unique<QtShell>(); }

SystemAudio make_system_audio() {
    auto helper = std::make_shared<AudioHelper>(audio_helper_program(executable_path(nullptr)));
    return {helper, std::make_unique<ThemeSounds>(helper)};
}

void make_tray_only_app() {}  // no Dock on Linux

void choose_toolkit_platform() {
    // The toolkit speaks to the same display server as the backend (unless the user chose).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", display_server() == DisplayServer::Wayland ? "wayland;xcb" : "xcb");
}

}  // namespace murmel
