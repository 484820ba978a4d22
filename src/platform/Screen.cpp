#include "platform/Screen.h"

#include "platform/backend/WindowSystem.h"

// Set once the application object has connected to the display.
TScreen* Screen = nullptr;

int TScreen::Width() const {
    return WindowSystem::Current().ScreenSize().width();
}

int TScreen::Height() const {
    return WindowSystem::Current().ScreenSize().height();
}

void TScreen::SetSpanAllMonitors(bool all) {
    WindowSystem::Current().SpanAllMonitors(all);
}

QPoint ScreenOrigin() {
    return WindowSystem::Current().ScreenOrigin();
}
