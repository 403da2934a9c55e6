#include "murmel/app/control_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>

#include <string_view>

#include "murmel/base/control_names.h"

namespace murmel {

// Q_CLASSINFO takes a literal: it must name the interface voxlet-cli calls.
static_assert(std::string_view(CONTROL_INTERFACE) == "org.voxlet.Voxlet");

std::string ControlBus::publish() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "no session bus: " + bus.lastError().message().toStdString();
    // Another copy that is still quitting may hold the name a moment longer: take it over.
    const auto owner = bus.interface()->registerService(QString::fromUtf8(CONTROL_SERVICE),
                                                        QDBusConnectionInterface::ReplaceExistingService,
                                                        QDBusConnectionInterface::AllowReplacement);
    if (!owner.isValid() || owner.value() != QDBusConnectionInterface::ServiceRegistered)
        return std::string("cannot own ") + CONTROL_SERVICE + ": " + owner.error().message().toStdString();
    if (!bus.registerObject(QString::fromUtf8(CONTROL_PATH), this, QDBusConnection::ExportScriptableSlots))
        return std::string("cannot export ") + CONTROL_PATH;
    return {};
}

QString ControlBus::Status(double& seconds) {
    const Controller::Status now = commands_.status();
    seconds = now.recorded.count();
    const std::string_view word = control_state_word(now.state);
    return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

}  // namespace murmel
