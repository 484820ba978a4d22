// The saver window's life: creation from the settings, showing, the animation's ticks and
// paints, hiding and destruction.
#include "saver/SaverForm.h"

#include "platform/Canvas.h"
#include "platform/System.h"
#include "saver/Animation.h"
#include "settings/SettingsSchema.h"

namespace {

// The 16-bit setters receive the low 16 bits of the 32-bit values read.
int16_t low16(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// A start drawn again, once the picture's size is known, where the screen leaves it fewer
// start positions than the full range.
void cutStart(int16_t& pos, int16_t size, int screen) {
    const int range = StartRange(size, screen);
    if (range < StartPositionRange) {
        pos = static_cast<int16_t>(Random(range));
    }
}

} // namespace

void TSaverFRM::FormCreate(TObject*) {
    DirX = 1;
    DirY = 1;
    PosX = 0;
    PosY = 0;
    Randomize();
    PosX = static_cast<int16_t>(Random(StartPositionRange));
    PosY = static_cast<int16_t>(Random(StartPositionRange));
    ProgramDir = CutChars(ExtractFilePath(ProgramFullPath()), MaxStringChars);
    IniFile = new TIniFile(SettingsFilePath(ProgramDir));
    // The screen the saver sees, and so where the picture starts and bounces; the picture's
    // own rules stay as they are.
    Screen->SetSpanAllMonitors(ReadSpanAllMonitors(*IniFile));
    Label1->SetCaption("k");

    SetMouseSensitivity(low16(ReadNumber(*IniFile, Setting::MouseSensitivity, Reader::Saver)));
    const bool respondToMouse = ReadFlag(*IniFile, Setting::RespondToMouse, Reader::Saver);
    const bool respondToKeyboard = ReadFlag(*IniFile, Setting::RespondToKeyboard, Reader::Saver);
    SetInputResponse(respondToMouse, respondToKeyboard);
    Label1->SetCaption(Label1->Caption() + "w");

    SetPictureFile(ReadText(*IniFile, Setting::BitmapFileName, Reader::Saver));
    const int32_t xScaling = ReadNumber(*IniFile, Setting::BitmapXScaling, Reader::Saver);
    const int32_t yScaling = ReadNumber(*IniFile, Setting::BitmapYScaling, Reader::Saver);
    SetScaling(static_cast<double>(xScaling), static_cast<double>(yScaling));
    Label1->SetCaption(Label1->Caption() + "k");

    SetStepSize(low16(ReadNumber(*IniFile, Setting::AnimationStepSize, Reader::Saver)));
    SetTimerInterval(low16(ReadNumber(*IniFile, Setting::TimerInterval, Reader::Saver)));

    PreparePicture();
    // On a screen no larger than the start range, such as a screen locker's preview window,
    // the whole picture shows from the first paint.
    cutStart(PosX, PictureWidth, Screen->Width());
    cutStart(PosY, PictureHeight, Screen->Height());
}

void TSaverFRM::FormShow(TObject*) {
    while (ShowCursor(false) >= 0) {
    }
    GetCursorPos(StartCursor);
    // The filter goes in before the timer is touched, so that a timer that cannot be started
    // never leaves a shown window that nothing can end.
    Application->OnMessage = MessageMethod<TSaverFRM, &TSaverFRM::AppMessageFilter>(this);
    Timer1->SetInterval(TimerIntervalMs);
    Timer1->SetEnabled(true);
    if (!RespondToMouseFlag && !RespondToKeyboardFlag) {
        RespondToMouseFlag = true;
        RespondToKeyboardFlag = true;
    }
}

void TSaverFRM::Timer1Timer(TObject*) {
    PaintRect = Rect(PosX, PosY, static_cast<int16_t>(PosX + PictureWidth),
                     static_cast<int16_t>(PosY + PictureHeight));
    InvalidateRect(Handle(), &PaintRect, false);
}

void TSaverFRM::FormPaint(TObject*) {
    if (Picture == nullptr) {
        return;
    }
    BitBlt(Canvas()->Handle(), PosX, PosY, PictureWidth, PictureHeight, Picture->Canvas()->Handle(),
           0, 0, SRCCOPY);
    StepAndBounce(PosX, DirX, StepSize, PictureWidth, static_cast<int16_t>(Screen->Width()));
    StepAndBounce(PosY, DirY, StepSize, PictureHeight, static_cast<int16_t>(Screen->Height()));
}

void TSaverFRM::FormHide(TObject*) {
    Application->OnMessage = TMessageEvent{};
    Timer1->SetEnabled(false);
    while (ShowCursor(true) < 0) {
    }
}

void TSaverFRM::FormDestroy(TObject*) {
    ReleasePicture();
    FreeAndNil(IniFile);
}
