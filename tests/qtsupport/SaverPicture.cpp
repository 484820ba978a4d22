/*
 * Creates a saver window, hands it the file, scaling and step before reloading the picture, and
 * reads pixels from what that reload left.
 */
#include "qtsupport/SaverPicture.h"

SaverPicture::SaverPicture() {
    saver = Create<TSaverFRM>(Application);
}

SaverPicture::~SaverPicture() {
    FreeAndNil(saver);
}

void SaverPicture::Prepare(const std::string& file, double xPercent, double yPercent,
                           int16_t step) {
    saver->SetPictureFile(file);
    saver->SetScaling(xPercent, yPercent);
    saver->SetStepSize(step);
    saver->ReloadPicture();
}

TColor SaverPicture::At(int x, int y) const {
    return saver->Picture->Canvas()->Pixel(x, y);
}
