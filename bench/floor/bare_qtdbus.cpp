// The floor of kelvaro-idle's memory: a QtCore program on the session bus waiting in its event
// loop, doing nothing else.
#include <QCoreApplication>
#include <QDBusConnection>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QDBusConnection::sessionBus().isConnected();
    return application.exec();
}
