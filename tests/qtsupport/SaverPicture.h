// A saver window whose picture a test prepares, as the dialog's preview does: the file, the
// scaling and the step set, the picture reloaded, and its pixels read back.
#pragma once

#include "platform/Canvas.h"
#include "saver/SaverForm.h"

#include <cstdint>
#include <string>

class SaverPicture {
public:
    SaverPicture();
    ~SaverPicture();
    SaverPicture(const SaverPicture&) = delete;
    SaverPicture& operator=(const SaverPicture&) = delete;

    void Prepare(const std::string& file, double xPercent, double yPercent, int16_t step);
    // A pixel of the prepared picture.
    TColor At(int x, int y) const;

    TSaverFRM* saver = nullptr;
};
