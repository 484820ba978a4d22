// Loads and prepares a picture from arbitrary bytes, as the saver window does, at arbitrary
// scalings and step sizes. The first three bytes are the horizontal and vertical percentages
// and the step size (each a signed byte, so that negative and too large values come up); the
// rest is the picture file. After each preparation the picture must have the frame geometry
// for the picture's size, or the error picture's when the file is no readable picture, a black
// frame, and inside it exactly the shrink of the pixels that the decoder gives for the file's
// bytes in memory. A picture too large to frame must end in the failure message, holding none.
// Bytes that are no BMP file go to Qt's readers (PNG, JPEG, GIF, WebP, TIFF, ...): the picture
// then holds the shrink of what Qt decodes, composited over black, except for a JPEG copied
// smaller than its size, which is decoded reduced and checked for its frame alone.
#include "FuzzSupport.h"

#include "platform/Application.h"
#include "platform/picture/AndShrink.h"
#include "platform/picture/BitmapPixels.h"
#include "platform/picture/BmpReader.h"
#include "platform/picture/PictureReader.h"
#include "saver/SaverForm.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QTimer>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fuzz::Check;

// Pictures above this many pixels are decoded twice per input and would slow the search down
// to a few runs a second; their sizes are still reached by wide one-row and tall one-column
// pictures, which take the frame past the 16-bit limit.
constexpr uint64_t MaxPixels = 1u << 20;
constexpr int ErrorPictureWidth = 282;
constexpr int ErrorPictureHeight = 40;
constexpr uint32_t ColourBits = 0xFFFFFF;

TSaverFRM* saver = nullptr;
int failureBoxes = 0;

// Answers the failure message of a preparation as soon as its modal loop runs.
void answerMessageBoxes() {
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible()) {
            Check(box->text().startsWith("An error has occured: "),
                  "unexpected message: " + box->text().toStdString());
            ++failureBoxes;
            box->done(0);
        }
    });
    timer->start();
}

// factor x size + 1 + step with a 64-bit significand, rounded once, halves to even; exact here.
int16_t expectedEdge(double factor, int size, int step) {
    std::fesetround(FE_TONEAREST);
    const long double edge = static_cast<long double>(factor) * size + 1.0L + step;
    return static_cast<int16_t>(static_cast<long>(std::nearbyintl(edge)));
}

// What Qt's reader gives for the bytes at full size, opaque over black, as BmpImage pixels.
bool decodeWithQt(const std::vector<uint8_t>& bytes, BmpImage& out) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(0);
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return false;
    }
    out.Width = image.width();
    out.Height = image.height();
    out.Pixels.resize(std::size_t(out.Width) * std::size_t(out.Height));
    for (int y = 0; y < out.Height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < out.Width; ++x) {
            out.Pixels[std::size_t(y) * out.Width + x] = row[x] | 0xFF000000u;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    static int argc = 1;
    static char name[] = "kelvaro_fuzz_picture";
    static char* argv[] = {name, nullptr};
    // Never taken down: the process ends when the fuzzer says, and by then Qt's own statics that
    // a window asks for when it goes may be gone (those first used after this point go first).
    new TApplication(argc, argv);
    saver = Create<TSaverFRM>(Application);
    answerMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const auto xPercent = static_cast<int8_t>(data[0]);
    const auto yPercent = static_cast<int8_t>(data[1]);
    const auto step = static_cast<int8_t>(data[2]);
    const std::vector<uint8_t> bytes(data + 3, data + size);

    const std::string path = fuzz::ScratchDir() + "/picture";
    fuzz::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    const bool bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    const bool jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    BmpImage decoded;
    std::string error;
    bool readable = false;
    // A JPEG that opens but that Qt cannot decode fails in the copy, with the failure message.
    bool mayFailLate = false;
    if (bmp) {
        BmpDecoder probe;
        if (probe.OpenBytes(bytes, error) &&
            uint64_t(probe.Width()) * uint64_t(probe.Height()) > MaxPixels) {
            return 0;
        }
        readable = ReadBmpBytes(bytes, decoded, error);
    } else {
        QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        const QSize claimed = QImageReader(&buffer).size();
        if (claimed.isValid() &&
            uint64_t(claimed.width()) * uint64_t(claimed.height()) > MaxPixels) {
            return 0;
        }
        PictureReader probe;
        bool isBmp = false;
        readable = probe.Open(path, isBmp, error);
        if (readable) {
            const bool qtDecodes = decodeWithQt(bytes, decoded);
            if (jpeg) {
                mayFailLate = !qtDecodes;
                decoded.Width = probe.Width();
                decoded.Height = probe.Height();
            } else {
                Check(qtDecodes && decoded.Width == probe.Width() &&
                          decoded.Height == probe.Height(),
                      "the reader took a picture that Qt does not decode to its size");
            }
        }
    }

    saver->SetPictureFile(path);
    saver->SetScaling(xPercent, yPercent);
    saver->SetStepSize(step);
    failureBoxes = 0;
    saver->ReloadPicture();

    const int S = saver->StepSize;
    Check(S == std::min(std::abs(int{step}), 10), "step size " + std::to_string(S));
    Check(saver->XScale >= 0.0 && saver->XScale <= 1.0 && saver->YScale >= 0.0 &&
              saver->YScale <= 1.0,
          "a scale factor outside 0 to 1");
    const int W = readable ? decoded.Width : ErrorPictureWidth;
    const int H = readable ? decoded.Height : ErrorPictureHeight;
    const int16_t R = expectedEdge(saver->XScale, W, S);
    const int16_t B = expectedEdge(saver->YScale, H, S);
    const auto pictureWidth = static_cast<int16_t>(R + 1 + 2 * S);
    const auto pictureHeight = static_cast<int16_t>(B + 1 + 2 * S);
    const std::string geometry = std::to_string(W) + " x " + std::to_string(H) + " at " +
                                 std::to_string(xPercent) + "% x " + std::to_string(yPercent) +
                                 "%, step " + std::to_string(S);

    if (pictureWidth <= 0 || pictureHeight <= 0) {
        Check(failureBoxes == 1 && saver->Picture == nullptr,
              "a picture too large to frame did not fail: " + geometry);
        Check(!saver->Timer1->Enabled(), "the timer runs after a failed preparation");
        return 0;
    }
    if (mayFailLate && failureBoxes == 1) {
        Check(saver->Picture == nullptr, "a picture is held after a failed preparation");
        return 0;
    }
    Check(failureBoxes == 0, "the preparation failed: " + geometry);
    Check(saver->Picture != nullptr, "no picture after a preparation: " + geometry);
    Check(saver->PictureWidth == pictureWidth && saver->PictureHeight == pictureHeight &&
              saver->Picture->Width() == pictureWidth && saver->Picture->Height() == pictureHeight,
          "the picture is " + std::to_string(saver->PictureWidth) + " x " +
              std::to_string(saver->PictureHeight) + ", not " + std::to_string(pictureWidth) +
              " x " + std::to_string(pictureHeight) + ": " + geometry);

    const int left = S + 1;
    const int drawnWidth = R - left;
    const int drawnHeight = B - left;
    std::vector<uint32_t> shrunk;
    // A JPEG copied smaller than its size is decoded reduced: only its frame is checked.
    const bool exact = readable && (!jpeg || (drawnWidth == W && drawnHeight == H));
    if (exact && drawnWidth > 0 && drawnHeight > 0 && !decoded.Pixels.empty()) {
        shrunk.resize(std::size_t(drawnWidth) * std::size_t(drawnHeight));
        AndShrink(decoded.Pixels.data(), W, H, W, shrunk.data(), drawnWidth, drawnHeight,
                  drawnWidth);
    }
    const QImage& picture = BitmapImage(*saver->Picture);
    for (int y = 0; y < pictureHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
        const bool imageRow = y >= left && y < B;
        for (int x = 0; x < pictureWidth; ++x) {
            const bool inside = imageRow && x >= left && x < R;
            const uint32_t want =
                inside ? (exact && !shrunk.empty()
                              ? shrunk[std::size_t(y - left) * drawnWidth + (x - left)]
                              : row[x])
                       : 0;
            if ((row[x] & ColourBits) != (want & ColourBits)) {
                fuzz::Fail(std::string(inside ? "the picture differs from the decoder's"
                                              : "the frame is not black") +
                           " at " + std::to_string(x) + ", " + std::to_string(y) + ": " + geometry);
            }
        }
    }
    return 0;
}
