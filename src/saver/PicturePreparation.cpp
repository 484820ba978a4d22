// Turns the picture file into the framed, scaled off-screen picture that the animation copies.
#include "saver/SaverForm.h"

#include "platform/Canvas.h"
#include "platform/Dialogs.h"
#include "saver/ParameterRules.h"

namespace {

constexpr int ErrorPictureWidth = 282;
constexpr int ErrorPictureHeight = 40;
constexpr int ErrorTextX = 5;
constexpr int ErrorTextY = 7;
constexpr int ErrorFontPoints = 20;
constexpr const char* ErrorText = "error loading bitmap";
constexpr const char* FailureLead = "An error has occured: \r\r";

// Reuses the bitmap whose load failed, giving it a fixed size, so the steps that follow scale and
// frame it like a picture from a file.
void DrawErrorPicture(TBitmap& source) {
    source.SetWidth(ErrorPictureWidth);
    source.SetHeight(ErrorPictureHeight);
    TCanvas& canvas = *source.Canvas();
    canvas.Brush.Color = clYellow;
    canvas.FillRect(canvas.ClipRect());
    canvas.Font.Name = "Arial";
    canvas.SetFontSize(ErrorFontPoints);
    canvas.Font.Bold = true;
    canvas.Font.Italic = false;
    canvas.Font.Color = clBlack;
    canvas.TextOut(ErrorTextX, ErrorTextY, ErrorText);
}

} // namespace

// Needs PictureFile, StepSize and both scales set beforehand, as FormCreate does. FormCreate reads
// PictureWidth and PictureHeight afterwards to place the start.
void TSaverFRM::PreparePicture() {
    const int S = StepSize;
    // Declared outside the try so that the outer handler can free it.
    TBitmap* source = nullptr;
    try {
        source = new TBitmap;
        try {
            source->LoadFromFile(PictureFile);
        } catch (const std::exception&) {
            // Whatever went wrong with the file, the error picture takes its place, silently.
            DrawErrorPicture(*source);
        }
        const int W = source->Width();
        const int H = source->Height();
        const TRect sourceRect = Rect(0, 0, static_cast<int16_t>(W), static_cast<int16_t>(H));

        const int16_t R = ScaledEdge(XScale, W, S);
        const int16_t B = ScaledEdge(YScale, H, S);
        const TRect destRect = Rect(static_cast<int16_t>(S + 1), static_cast<int16_t>(S + 1), R, B);

        // With step 1, scale 1 and a width of 100, the image spans 2 to 102 and the whole is 105
        // wide. That leaves black margins of S + 1 on the left and 2 * S + 1 on the right, which
        // paint over the previous position as long as a move is no longer than the margin.
        PictureWidth = static_cast<int16_t>(R + 1 + 2 * S);
        PictureHeight = static_cast<int16_t>(B + 1 + 2 * S);

        // The old pointer is overwritten, so an earlier picture must be released first, as
        // ReloadPicture does.
        Picture = new TBitmap;
        Picture->SetHeight(PictureHeight);
        Picture->SetWidth(PictureWidth);

        TCanvas& canvas = *Picture->Canvas();
        canvas.Brush.Color = clBlack;
        canvas.CopyMode = SRCCOPY;
        // The fill comes before the copy, so that the black frame stays around the image.
        canvas.FillRect(Rect(0, 0, PictureWidth, PictureHeight));
        canvas.CopyRect(destRect, source->Canvas(), sourceRect);

        // Source is nil from here on, so a failure in the window calls below does not free it
        // twice.
        FreeAndNil(source);

        SetWindowState(TWindowState::wsMaximized);
        SetFormStyle(TFormStyle::fsStayOnTop);
        SetBorderStyle(TBorderStyle::bsNone);
        SetColor(clBlack);
    } catch (const std::exception& error) {
        ShowMessage(std::string(FailureLead) + error.what());
        FreeAndNil(source);
        ReleasePicture();
        Close();
    }
}

// The timer stops before the picture goes; a paint that still arrives finds Picture null and
// returns.
void TSaverFRM::ReleasePicture() {
    Timer1->SetEnabled(false);
    FreeAndNil(Picture);
    Application->OnMessage = TMessageEvent{};
}

// Leaves the timer stopped and the message filter unset; FormShow is where both are set up.
void TSaverFRM::ReloadPicture() {
    ReleasePicture();
    PreparePicture();
}
