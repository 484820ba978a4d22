// The saver window: a full-screen black form on which the prepared picture drifts and bounces,
// closed by the input watch. Its handlers are bound by its stored layout.
#pragma once

#include "platform/Application.h"
#include "platform/Bitmap.h"
#include "platform/Controls.h"
#include "platform/Form.h"
#include "platform/IniFile.h"
#include "platform/Timer.h"
#include "platform/Types.h"

#include <cstdint>
#include <string>

class TSaverFRM : public TForm {
public:
    explicit TSaverFRM(TComponent* owner);

    // Components of the stored layout.
    TLabel* Label1 = nullptr;
    TTimer* Timer1 = nullptr;

    // Parameters.
    int16_t TimerIntervalMs = 0;
    int16_t MouseThreshold = 0;
    bool RespondToMouseFlag = false;
    bool RespondToKeyboardFlag = false;
    double XScale = 0.0;
    double YScale = 0.0;
    uint8_t StepSize = 0;
    std::string PictureFile;

    // The prepared picture.
    TBitmap* Picture = nullptr;
    int16_t PictureWidth = 0;
    int16_t PictureHeight = 0;

    // Animation.
    TRect PaintRect;
    int16_t DirX = 0;
    int16_t DirY = 0;
    int16_t PosX = 0;
    int16_t PosY = 0;
    TIniFile* IniFile = nullptr;
    std::string ProgramDir;
    TPoint StartCursor;

    // Setters.
    void SetPictureFile(const std::string& fileName);
    void SetTimerInterval(int16_t interval);
    void SetStepSize(int16_t step);
    void SetMouseSensitivity(int16_t percent);
    void SetInputResponse(bool respondToMouse, bool respondToKeyboard);
    void SetScaling(double xPercent, double yPercent);

    // Picture preparation.
    void PreparePicture();
    void ReleasePicture();
    void ReloadPicture();

    // Handlers.
    void FormCreate(TObject* sender);
    void FormShow(TObject* sender);
    void Timer1Timer(TObject* sender);
    void FormPaint(TObject* sender);
    void FormHide(TObject* sender);
    void FormDestroy(TObject* sender);
    void AppMessageFilter(TMsg& message, bool& handled);
    void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
};
