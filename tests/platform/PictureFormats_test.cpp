// Pictures in the formats that Qt reads take the BMP's path through the picture preparation:
// the same frame and geometry, the same AND shrink, the error picture for what cannot be read.
// The files are written at test time by Qt's own writers, and by ImageMagick for GIF.
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/picture/AndShrink.h"
#include "platform/picture/BmpReader.h"
#include "qtsupport/ModalWatch.h"
#include "qtsupport/SaverPicture.h"
#include "resources/ConfigLayout.h"
#include "saver/SaverForm.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const Convert = "/usr/bin/convert";
constexpr int Width = 121;
constexpr int Height = 80;
constexpr TColor ErrorYellow = 0x00FFFF;

// 64 colours and a black line every seventh column: few enough colours for a GIF's palette, and
// dark detail that the AND shrink must keep.
uint32_t patternColour(int x, int y) {
    if (x % 7 == 3) {
        return 0;
    }
    return uint32_t(x % 4 * 85) << 16 | uint32_t(y % 4 * 85) << 8 | uint32_t((x / 4 + y) % 4 * 85);
}

QImage pattern() {
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            image.setPixel(x, y, 0xFF000000u | patternColour(x, y));
        }
    }
    return image;
}

void runConvert(const std::string& arguments) {
    const std::string command = std::string(Convert) + " " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Writes image as a file of the format ("png", "jpeg", "webp", "tiff", "gif"); Qt has no GIF
// writer, so ImageMagick turns a PNG into one.
void writePicture(const QImage& image, const std::string& format, const std::string& path) {
    if (format == "gif") {
        ASSERT_TRUE(image.save(QString::fromStdString(path + ".png"), "png"));
        runConvert("'" + path + ".png' '" + path + "'");
        return;
    }
    // Quality 100 makes Qt's WebP writer lossless.
    ASSERT_TRUE(image.save(QString::fromStdString(path), format.c_str(), 100)) << format;
}

bool qtWrites(const std::string& format) {
    return format == "gif" ? access(Convert, X_OK) == 0
                           : QImageWriter::supportedImageFormats().contains(format.c_str());
}

class Preparation : public SaverPicture {
public:
    // The picture is the yellow error picture in its frame, at 100 % with step 1.
    bool ShowsErrorPicture() const {
        return saver->Picture != nullptr && saver->PictureWidth == 287 &&
               saver->PictureHeight == 45 && At(3, 3) == ErrorYellow;
    }

    ModalWatch boxes;
};

// ---------------------------------------------------------------------------------------------
// The same pixels as a BMP file and in each format: the same prepared picture, at exact sizes.

struct Scaling {
    double xPercent, yPercent;
    int16_t step;
    int pictureWidth, pictureHeight;
};

// 121 x 80: 50 % of 121 lies on a half, which step 2 rounds up; 10 % lets a JPEG decode at an
// eighth; 33 % is held just below 0.33.
const std::array<Scaling, 4> Scalings{{
    {100, 100, 1, 126, 85},
    {50, 30, 2, 69, 32},
    {10, 10, 0, 14, 10},
    {33, 100, 10, 72, 112},
}};

struct FormatCase {
    std::string format;
    Scaling scaling;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.format << " at " << c.scaling.xPercent << "% x " << c.scaling.yPercent << "%, step "
        << c.scaling.step;
}

class SameAsBmp : public testing::TestWithParam<FormatCase> {};

TEST_P(SameAsBmp, DrawnAtTheGeometrysSize) {
    const FormatCase& c = GetParam();
    if (!qtWrites(c.format)) {
        GTEST_SKIP() << "nothing here writes " << c.format;
    }
    TempDir dir;
    const std::string bmp = dir.file("pattern.bmp");
    const std::string file = dir.file("pattern." + c.format);
    ASSERT_TRUE(bmpfile::writeRgb24(bmp, Width, Height, patternColour));
    writePicture(pattern(), c.format, file);

    Preparation fromBmp;
    fromBmp.Prepare(bmp, c.scaling.xPercent, c.scaling.yPercent, c.scaling.step);
    Preparation fromFile;
    fromFile.Prepare(file, c.scaling.xPercent, c.scaling.yPercent, c.scaling.step);
    ASSERT_TRUE(fromFile.boxes.Boxes.empty());
    ASSERT_NE(fromFile.saver->Picture, nullptr);
    ASSERT_EQ(fromFile.saver->PictureWidth, c.scaling.pictureWidth);
    ASSERT_EQ(fromFile.saver->PictureHeight, c.scaling.pictureHeight);
    ASSERT_EQ(fromBmp.saver->PictureWidth, c.scaling.pictureWidth);
    ASSERT_EQ(fromBmp.saver->PictureHeight, c.scaling.pictureHeight);

    const int S = c.scaling.step;
    const int right = c.scaling.pictureWidth - (2 * S + 1);
    const int bottom = c.scaling.pictureHeight - (2 * S + 1);
    for (int y = 0; y < c.scaling.pictureHeight; ++y) {
        for (int x = 0; x < c.scaling.pictureWidth; ++x) {
            const bool inside = x > S && y > S && x < right && y < bottom;
            const TColor got = fromFile.At(x, y);
            if (!inside) {
                ASSERT_EQ(got, clBlack) << "frame at " << x << ", " << y;
            } else if (c.format != "jpeg") {
                ASSERT_EQ(got, fromBmp.At(x, y)) << "at " << x << ", " << y;
            }
        }
    }
    if (c.format == "jpeg") {
        // Lossy, and reduced while decoding: the picture reaches every edge of its rectangle,
        // and keeps the dark lines of a whole-size copy.
        EXPECT_NE(fromFile.At(S + 1, S + 1) | fromFile.At(right - 1, bottom - 1), clBlack);
        if (c.scaling.xPercent == 100) {
            EXPECT_LT(fromFile.At(S + 1 + 3, S + 5) & 0xFF, 0x40);
        }
    }
}

std::vector<FormatCase> formatCases() {
    std::vector<FormatCase> cases;
    for (const char* format : {"png", "jpeg", "gif", "webp", "tiff"}) {
        for (const Scaling& scaling : Scalings) {
            cases.push_back({format, scaling});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, SameAsBmp, testing::ValuesIn(formatCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             const Scaling& s = info.param.scaling;
                             return info.param.format + "_" + std::to_string(int(s.xPercent)) +
                                    "x" + std::to_string(int(s.yPercent)) + "_step" +
                                    std::to_string(s.step);
                         });

// ---------------------------------------------------------------------------------------------
// Transparency: a picture that lies on the saver's black.

struct AlphaCase {
    std::string name;
    std::string format;
    QImage::Format layout;
    // Three pixels as written (0xAARRGGBB) and as they must show (0x00BBGGRR, a TColor).
    std::array<QRgb, 3> written;
    std::array<TColor, 3> shown;
};

void PrintTo(const AlphaCase& c, std::ostream* os) {
    *os << c.name;
}

class Alpha : public testing::TestWithParam<AlphaCase> {};

TEST_P(Alpha, ComposedOverBlack) {
    const AlphaCase& c = GetParam();
    if (!qtWrites(c.format)) {
        GTEST_SKIP() << "nothing here writes " << c.format;
    }
    QImage image(3, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 3; ++x) {
        image.setPixel(x, 0, c.written[x]);
    }
    TempDir dir;
    const std::string file = dir.file("alpha." + c.format);
    writePicture(image.convertToFormat(c.layout), c.format, file);
    Preparation preparation;
    preparation.Prepare(file, 100, 100, 0);
    ASSERT_NE(preparation.saver->Picture, nullptr);
    ASSERT_EQ(preparation.saver->PictureWidth, 5);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(preparation.At(1 + x, 1), c.shown[x]) << "pixel " << x;
    }
}

// Opaque orange, half-covering green (128 of 255 leaves exactly 128 of each channel) and
// transparent white.
constexpr std::array<QRgb, 3> Written{0xFFC86432, 0x8000FF00, 0x00FFFFFF};
constexpr std::array<TColor, 3> Shown{0x3264C8, 0x008000, 0};

INSTANTIATE_TEST_SUITE_P(
    Formats, Alpha,
    testing::Values(AlphaCase{"png8", "png", QImage::Format_ARGB32, Written, Shown},
                    AlphaCase{"png16", "png", QImage::Format_RGBA64, Written, Shown},
                    AlphaCase{"webp", "webp", QImage::Format_ARGB32, Written, Shown},
                    AlphaCase{"tiff", "tiff", QImage::Format_ARGB32, Written, Shown},
                    // A GIF's pixel is opaque or transparent, nothing between.
                    AlphaCase{"gif",
                              "gif",
                              QImage::Format_ARGB32,
                              {0xFFC86432, 0xFF00FF00, 0x00FFFFFF},
                              {0x3264C8, 0x00FF00, 0}}),
    [](const testing::TestParamInfo<AlphaCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Files that cannot be read show the error picture, without a message.

struct DamageCase {
    std::string format;
    bool truncated; // else the 40 bytes after the format's signature are overwritten
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.format << (c.truncated ? " truncated" : " broken");
}

class Damaged : public testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, ShowsTheErrorPicture) {
    const DamageCase& c = GetParam();
    if (!qtWrites(c.format)) {
        GTEST_SKIP() << "nothing here writes " << c.format;
    }
    TempDir dir;
    const std::string file = dir.file("damaged." + c.format);
    writePicture(pattern(), c.format, file);
    QFile io(QString::fromStdString(file));
    ASSERT_TRUE(io.open(QIODevice::ReadOnly));
    QByteArray bytes = io.readAll();
    io.close();
    if (c.truncated) {
        bytes.truncate(bytes.size() / 2);
    } else {
        const qsizetype signature = c.format == "png"    ? 8
                                    : c.format == "jpeg" ? 2
                                    : c.format == "gif"  ? 6
                                                         : 4;
        for (qsizetype i = signature; i < signature + 40; ++i) {
            bytes[i] = 0x5A;
        }
    }
    ASSERT_TRUE(io.open(QIODevice::WriteOnly | QIODevice::Truncate));
    io.write(bytes);
    io.close();

    Preparation preparation;
    preparation.Prepare(file, 100, 100, 1);
    EXPECT_TRUE(preparation.boxes.Boxes.empty());
    EXPECT_TRUE(preparation.ShowsErrorPicture());
}

std::vector<DamageCase> damageCases() {
    std::vector<DamageCase> cases;
    for (const char* format : {"png", "jpeg", "gif", "webp", "tiff"}) {
        cases.push_back({format, true});
        cases.push_back({format, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, Damaged, testing::ValuesIn(damageCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             return info.param.format +
                                    (info.param.truncated ? "_truncated" : "_broken");
                         });

// ---------------------------------------------------------------------------------------------
// Sizes: claims a file cannot hold are refused before decoding; real pictures too large to frame
// end as a BMP does.

uint32_t crc32(const QByteArray& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

QByteArray be32(uint32_t value) {
    return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
}

QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    return be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG whose header claims width x height of 8-bit grey, with a few kilobytes of data.
void writeClaimingPng(const std::string& path, uint32_t width, uint32_t height) {
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x08\x00\x00\x00\x00", 5);
    QFile out(QString::fromStdString(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("\x89PNG\r\n\x1A\n");
    out.write(chunk("IHDR", header));
    out.write(chunk("IDAT", QByteArray(4000, '\0')));
    out.write(chunk("IEND", {}));
}

TEST(PictureSizes, ADecompressionBombIsRefusedBeforeDecoding) {
    TempDir dir;
    struct Claim {
        uint32_t width, height;
        const char* message;
    };
    for (const Claim& claim :
         {Claim{30000, 30000, "more than a file of"}, Claim{40000, 10, "above 32767 on a side"}}) {
        const std::string file = dir.file("claim.png");
        writeClaimingPng(file, claim.width, claim.height);
        TBitmap bitmap;
        const auto start = std::chrono::steady_clock::now();
        try {
            bitmap.LoadFromFile(file);
            ADD_FAILURE() << claim.width << " x " << claim.height << " was taken";
        } catch (const EInvalidGraphic& error) {
            EXPECT_NE(std::string(error.what()).find(claim.message), std::string::npos)
                << error.what();
        }
        // Decoding 900 million pixels would take seconds; refusing the header takes none.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

        Preparation preparation;
        preparation.Prepare(file, 100, 100, 1);
        EXPECT_TRUE(preparation.ShowsErrorPicture());
    }
}

TEST(PictureSizes, TooWideToFrameIsOutOfSystemResources) {
    TempDir dir;
    const std::string file = dir.file("wide.png");
    QImage wide(32767, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    ASSERT_TRUE(wide.save(QString::fromStdString(file), "png"));
    Preparation preparation;
    preparation.Prepare(file, 100, 100, 1);
    ASSERT_EQ(preparation.boxes.Boxes.size(), 1u);
    EXPECT_EQ(preparation.boxes.Boxes[0].Text,
              std::string("An error has occured: \n\n") + OutOfSystemResources);
    EXPECT_EQ(preparation.saver->Picture, nullptr);
}

// ---------------------------------------------------------------------------------------------
// BMP files keep their decoder: through a bitmap, every kind gives the decoder's own pixels.

struct BmpKind {
    const char* name;
    const char* options;
};

void PrintTo(const BmpKind& kind, std::ostream* os) {
    *os << kind.name;
}

class BmpKinds : public testing::TestWithParam<BmpKind> {};

TEST_P(BmpKinds, DecodeThroughABitmapAsTheDecoderDoes) {
    if (access(Convert, X_OK) != 0) {
        GTEST_SKIP() << Convert << " is not installed";
    }
    TempDir dir;
    const std::string file = dir.file("kind.bmp");
    runConvert(std::string("rose: -crop 37x23+20+10 +repage ") + GetParam().options + "'" + file +
               "'");
    BmpImage reference;
    std::string error;
    ASSERT_TRUE(ReadBmpFile(file, reference, error)) << error;
    const auto colour = [](uint32_t pixel) {
        return TColor((pixel >> 16 & 0xFF) | (pixel & 0xFF00) | (pixel & 0xFF) << 16);
    };

    // The pixels of the loaded bitmap itself.
    TBitmap bitmap;
    bitmap.LoadFromFile(file);
    ASSERT_EQ(bitmap.Width(), reference.Width);
    for (int y = 0; y < reference.Height; ++y) {
        for (int x = 0; x < reference.Width; ++x) {
            ASSERT_EQ(bitmap.Canvas()->Pixel(x, y),
                      colour(reference.Pixels[y * reference.Width + x]));
        }
    }
    // The prepared picture, shrunk while decoding.
    Preparation preparation;
    preparation.Prepare(file, 50, 50, 0);
    // 37 x 0.5 + 1 = 19.5 and 23 x 0.5 + 1 = 12.5 go to the even neighbours.
    const int w = 19;
    const int h = 11;
    ASSERT_EQ(preparation.saver->PictureWidth, w + 2);
    ASSERT_EQ(preparation.saver->PictureHeight, h + 2);
    std::vector<uint32_t> shrunk(w * h);
    AndShrink(reference.Pixels.data(), reference.Width, reference.Height, reference.Width,
              shrunk.data(), w, h, w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(preparation.At(1 + x, 1 + y), colour(shrunk[y * w + x]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BmpKinds,
    testing::Values(BmpKind{"palette1", "-colors 2 -type palette -compress none BMP3:"},
                    BmpKind{"palette4", "-colors 16 -type palette -compress none BMP3:"},
                    BmpKind{"palette8", "-colors 200 -compress none BMP3:"},
                    BmpKind{"rle8", "-colors 200 -compress RLE BMP3:"},
                    BmpKind{"rgb565", "-define bmp:subtype=RGB565 BMP:"},
                    BmpKind{"rgb24", "-type truecolor BMP3:"},
                    BmpKind{"argb32", "-alpha set -channel A -fx i/w +channel BMP:"},
                    BmpKind{"os2palette8", "-colors 200 BMP2:"}),
    [](const testing::TestParamInfo<BmpKind>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The file-open dialog: "bitmap" first, then "pictures" with every kind Qt reads here.

TEST(PictureDialog, ListsEveryReadableKind) {
    std::string filter;
    for (const TComponentRow& row : ConfigLayout().Components) {
        if (row.Kind == TComponentKind::OpenDialog) {
            filter = row.Text;
        }
    }
    const QStringList parts = QString::fromStdString(filter).split('|');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], "bitmap");
    EXPECT_EQ(parts[1], "*.bmp");
    EXPECT_EQ(parts[2], "pictures");
    const QStringList patterns = parts[3].split(';');
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        EXPECT_TRUE(patterns.contains("*." + QString::fromLatin1(format), Qt::CaseInsensitive))
            << format.constData();
    }
}

} // namespace
