// Stands in for the class library's bitmap: an off-screen picture in the display's colour format
// with a drawing surface, sized by Width and Height, loaded from a Windows BMP file or from any
// picture format that Qt reads (PNG, JPEG, GIF, WebP, TIFF).
#pragma once

#include "platform/Classes.h"

#include <memory>
#include <string>

class TCanvas;

class TBitmap : public TObject {
public:
    TBitmap();
    ~TBitmap() override;

    int Width() const;
    int Height() const;
    // Each raises EOutOfResources ("Out of system resources") for a side that is negative, above
    // 32767, or whose pixels cannot be allocated.
    void SetWidth(int width);
    void SetHeight(int height);

    // Raises EInvalidGraphic when the file cannot be read as a picture: a BMP file goes to our
    // own decoder, every other format, told by its content, to Qt's readers.
    void LoadFromFile(const std::string& fileName);

    TCanvas* Canvas();

    struct Private;
    Private* Impl() const { return impl_.get(); }

private:
    std::unique_ptr<Private> impl_;
};

// The message of a bitmap too large for the drawing resources.
inline constexpr const char* OutOfSystemResources = "Out of system resources";
