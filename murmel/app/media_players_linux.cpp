// The MPRIS players on the session bus (org.mpris.MediaPlayer2.*), through Qt's D-Bus module.
// Each call waits CALL_TIMEOUT at most: a player that hangs costs the recording's start no more.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include "murmel/app/system_shell.h"

namespace murmel {
namespace {

constexpr int CALL_TIMEOUT_MS = 300;
const QString PREFIX = QStringLiteral("org.mpris.MediaPlayer2.");
const QString PATH = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PLAYER = QStringLiteral("org.mpris.MediaPlayer2.Player");

class MprisPlayers final : public MediaPlayers {
public:
    std::vector<std::string> names() override {
        std::vector<std::string> out;
        if (!bus_.isConnected()) return out;
        const QDBusReply<QStringList> names = bus_.interface()->registeredServiceNames();
        if (!names.isValid()) return out;
        for (const QString& name : names.value())
            if (name.startsWith(PREFIX)) out.push_back(name.toStdString());
        return out;
    }

    Status status(const std::string& name) override {
        QDBusMessage get = QDBusMessage::createMethodCall(QString::fromStdString(name), PATH,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << PLAYER << QStringLiteral("PlaybackStatus");
        const QDBusMessage reply = bus_.call(get, QDBus::Block, CALL_TIMEOUT_MS);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return Status::unknown;
        const QString status = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
        if (status == QLatin1String("Playing")) return Status::playing;
        if (status == QLatin1String("Paused")) return Status::paused;
        if (status == QLatin1String("Stopped")) return Status::stopped;
        return Status::unknown;
    }

    void pause(const std::string& name) override { _call(name, QStringLiteral("Pause")); }
    void play(const std::string& name) override { _call(name, QStringLiteral("Play")); }

private:
    // Waits for the answer (a short while at most), so that the player has acted on it before
    // its status is asked again.
    void _call(const std::string& name, const QString& method) {
        bus_.call(QDBusMessage::createMethodCall(QString::fromStdString(name), PATH, PLAYER, method), QDBus::Block,
                  CALL_TIMEOUT_MS);
    }

    QDBusConnection bus_ = QDBusConnection::sessionBus();
};

}  // namespace

std::unique_ptr<MediaPlayers> make_media_players() { return std::make_unique<MprisPlayers>(); }

}  // namespace murmel
