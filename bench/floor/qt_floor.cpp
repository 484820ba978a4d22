// The floor for the animation figures on Wayland: the least a Qt Widgets program does to show
// the saver's picture moving the saver's way there. One black full-screen widget; a timer asks
// for a paint of the picture's rectangle (update(rect), Qt's partial update); each paint draws
// the framed picture at the position, then takes one step and the bounce.
//
// Usage: kelvaro_qt_floor PICTURE.bmp [INTERVAL_MS [STEP]]
// SIGUSR1 prints "frames N" (paints so far) on standard output; SIGTERM ends it.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

class Floor : public QWidget {
public:
    Floor(const QImage& picture, int step) : step_(step) {
        // The saver's frame: step + 1 on the left and top, 2 x step + 1 on the right and bottom.
        framed_ = QImage(picture.width() + 3 * step + 2, picture.height() + 3 * step + 2,
                         QImage::Format_RGB32);
        framed_.fill(Qt::black);
        QPainter painter(&framed_);
        painter.drawImage(step + 1, step + 1, picture.convertToFormat(QImage::Format_RGB32));
        painter.end();
        std::random_device seed;
        std::uniform_int_distribution<int> start(0, 199);
        x_ = start(seed);
        y_ = start(seed);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::BlankCursor);
    }

    void tick() { update(x_, y_, framed_.width(), framed_.height()); }
    long frames() const { return frames_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // The first paint and exposures cover the rest of the window.
        for (const QRect& part : event->region()) {
            painter.fillRect(part, Qt::black);
        }
        painter.drawImage(x_, y_, framed_);
        ++frames_;
        x_ += step_ * dirX_;
        y_ += step_ * dirY_;
        if (x_ + framed_.width() >= width()) {
            dirX_ = -1;
        } else if (x_ <= -step_) {
            dirX_ = 1;
        }
        if (y_ + framed_.height() >= height()) {
            dirY_ = -1;
        } else if (y_ <= -step_) {
            dirY_ = 1;
        }
    }

private:
    QImage framed_;
    int step_;
    int x_ = 0;
    int y_ = 0;
    int dirX_ = 1;
    int dirY_ = 1;
    long frames_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvaro_qt_floor PICTURE.bmp [INTERVAL_MS [STEP]]\n");
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "kelvaro_qt_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    const int interval = argc > 2 ? std::atoi(argv[2]) : 10;
    const int step = argc > 3 ? std::atoi(argv[3]) : 1;

    Floor floor(picture, step);
    floor.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    floor.setGeometry(QGuiApplication::primaryScreen()->geometry());
    floor.setWindowState(Qt::WindowFullScreen);
    floor.show();

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &floor, &Floor::tick);
    timer.start(interval);

    if (pipe(signalPipe) != 0) {
        return 1;
    }
    std::signal(SIGUSR1, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (read(signalPipe[0], &byte, 1) == 1 && byte == SIGUSR1) {
            std::printf("frames %ld\n", floor.frames());
            std::fflush(stdout);
        } else {
            QApplication::quit();
        }
    });
    return QApplication::exec();
}
