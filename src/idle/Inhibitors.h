// Whether a program asks that the screen stay on: on GNOME the session manager's answer, where
// its inhibitors gather; elsewhere inhibitions served by our own org.freedesktop.ScreenSaver
// where nobody else owns that name. Without a session bus, none are seen.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

class ScreenSaverService;

class Inhibitors : public QObject {
    Q_OBJECT

public:
    // released is called when the last inhibition has gone, served here or GNOME's.
    explicit Inhibitors(std::function<void()> released);
    ~Inhibitors();
    // Finds where inhibitions come from; gives the line that --verbose prints about it.
    std::string setUp();
    bool inhibited() const;

private slots:
    void gnomeInhibitorRemoved(const QDBusObjectPath& inhibitor);

private:
    std::function<void()> released_;
    std::unique_ptr<ScreenSaverService> service_;
    bool askGnome_ = false;
};
