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

QtShell::QtShell(const std::string& initial_title)
    : menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>()),
      // Connecting once here keeps the first notification from waiting for the bus.
      bus_(QDBusConnection::sessionBus()) {
    tray_->setContextMenu(menu_.get());
    set_title(initial_title);  // an icon before show(), or Qt warns
    tray_->show();
    set_title(initial_title);  // now the embedded window exists and takes the name
}

QtShell::~QtShell() = default;

void QtShell::set_title(const std::string& title) {
    const QString full = q(title);
    // The symbol is the title up to the first space; a tray slot is too small for the name.
    const QString symbol = full.section(QLatin1Char(' '), 0, 0);
    tray_->setIcon(_symbol_icon(symbol));
    tray_->setToolTip(full);
    // On X11 the icon is an embedded window of Qt's own; naming it after the title lets tray
    // hosts, screen readers and the desktop tests read the state without hovering.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys")) widget->setWindowTitle(full);
}

QIcon QtShell::_symbol_icon(const QString& symbol) {
    auto it = icons_.find(symbol);
    if (it != icons_.end()) return *it;
    QPixmap pixmap(ICON_SIZE, ICON_SIZE);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QFont font(QStringLiteral("Noto Color Emoji"));
        font.setPixelSize(ICON_SIZE * 3 / 4);
        painter.setFont(font);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, symbol);
    }
    QIcon icon(pixmap);
    icons_.insert(symbol, icon);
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

std::string ThemeSounds::event_id(const std::string& name) {
    if (name == SOUND_START) return "message-new-instant";
    if (name == SOUND_STOP) return "audio-volume-change";
    if (name == SOUND_DONE) return "complete";
    if (name == SOUND_ERROR) return "dialog-warning";
    return "";
}

void ThemeSounds::play(const std::string& name) {
    if (const std::string id = event_id(name); !id.empty()) helper_->play(id, name);
}

std::unique_ptr<SystemShell> make_system_shell(const std::string& initial_title) {
    return std::make_unique<QtShell>(initial_title);
}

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
