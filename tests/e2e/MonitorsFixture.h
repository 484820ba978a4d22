// The fixture of the tests on several monitors, real RandR outputs of Xorg's dummy driver: two
// 1024 x 768 monitors, the primary one on the right, the desktop's colour on them, a green
// picture, and the saver's run with its windows and covers.
#pragma once

#include "harness/Harness.h"
#include "support/SettingsText.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};
// The desktop under the program's windows.
constexpr Rgb Desktop{0x40, 0x80, 0xc0};
constexpr int PictureWidth = 60;
constexpr int PictureHeight = 40;

inline std::string settings(int sensitivity, int keyboard) {
    return settingsText({.sensitivity = sensitivity, .mouse = 1, .keyboard = keyboard, .step = 2});
}

// Where the green pixels lie: their bounding box and how many there are.
using GreenArea = ColourArea;

inline GreenArea findGreen(const Screenshot& shot) {
    return colourArea(shot, Green, Geometry{0, 0, shot.width(), shot.height()});
}

// Two 1024 x 768 monitors, the primary one on the right.
const std::vector<Monitor> TwoMonitors{{0, 0, 1024, 768, false}, {1024, 0, 1024, 768, true}};
constexpr Geometry Left{0, 0, 1024, 768};
constexpr Geometry Right{1024, 0, 1024, 768};

class Monitors : public ::testing::Test {
protected:
    explicit Monitors(bool windowManager = false)
        : server_(
              XServer::Options{.windowManager = windowManager, .monitors = dummyXorgAvailable()}) {}

    void SetUp() override {
        if (!dummyXorgAvailable()) {
            GTEST_SKIP() << "needs root and Xorg with the dummy driver "
                            "(xserver-xorg-core, xserver-xorg-video-dummy)";
        }
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(arrangeMonitors(server_, TwoMonitors));
        ASSERT_TRUE(server_.run({"xsetroot", "-solid", "#4080c0"}));
        dir_.writeFile("green.bmp", solidBmp(PictureWidth, PictureHeight, Green));
    }

    void start(const std::string& ini, Point pointer, const LaunchOptions& options = {}) {
        dir_.writeIni(ini);
        server_.movePointer(pointer.x, pointer.y);
        process_ = dir_.start(server_, options);
        window_ = server_.waitForWindow(SaverCaption);
        ASSERT_TRUE(window_.has_value()) << process_->standardError();
        ASSERT_TRUE(waitUntil([&] { return findGreen(server_.screenshot()).count > 0; }));
    }

    // The covers' places, left to right.
    std::vector<Geometry> covers() const {
        std::vector<Geometry> found;
        for (Window cover : server_.findViewableWindows(CoverCaption)) {
            found.push_back(server_.geometry(cover).value_or(Geometry{}));
        }
        std::sort(found.begin(), found.end(), [](const Geometry& a, const Geometry& b) {
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        });
        return found;
    }

    // Waits for exactly these covers, one for each monitor but the primary one.
    bool waitForCovers(const std::vector<Geometry>& expected, Duration timeout = DefaultTimeout) {
        return waitUntil([&] { return covers() == expected; }, timeout);
    }

    bool stillRunning(Duration settle = 300ms) {
        return !process_->waitForExit(settle).has_value();
    }

    void expectCleanExit() {
        const ExitStatus status = process_->wait();
        EXPECT_TRUE(status.exited) << status;
        EXPECT_EQ(status.code, 0) << status << process_->standardError();
        EXPECT_TRUE(server_.findViewableWindows(SaverCaption).empty());
        EXPECT_TRUE(server_.findViewableWindows(CoverCaption).empty());
    }

    // The picture, whole, within area and nowhere else, and moving there.
    void expectPictureMovingWithin(const Geometry& area) {
        auto within = [&](const GreenArea& green) {
            return green.count == PictureWidth * PictureHeight && area.contains(green.box);
        };
        GreenArea first;
        EXPECT_TRUE(waitUntil([&] { return within(first = findGreen(server_.screenshot())); }))
            << first.count << " green pixels in " << first.box << ", not all within " << area;
        GreenArea now;
        EXPECT_TRUE(waitUntil([&] {
            now = findGreen(server_.screenshot());
            return within(now) && now.box.x != first.box.x && now.box.y != first.box.y;
        })) << "from "
            << first.box << " to " << now.box;
    }

    XServer server_;
    ProgramDir dir_;
    std::unique_ptr<Process> process_;
    std::optional<Window> window_;
};

} // namespace e2e
