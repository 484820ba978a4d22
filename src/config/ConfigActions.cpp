// What the dialog does: it fills its controls from the settings file, keeps the changed state
// in the enabled state of Apply and Restore, fills in defaults, checks and writes the edits,
// picks the picture file, corrects the number fields on leaving, previews the saver with the
// edited values and shows the about message.
#include "config/ConfigForm.h"

#include "platform/Application.h"
#include "platform/NumberText.h"
#include "platform/System.h"
#include "platform/UserDirs.h"
#include "saver/SaverForm.h"
#include "settings/SettingsSchema.h"

#include <cstdint>
#include <exception>

const char* const AboutText = "Kelvaro 1.2\r"
                              "\r"
                              "Screensaver\r"
                              "\r"
                              "Created by:\r"
                              "The Kelvaro developers\r"
                              "Example City, 2026\r"
                              "\r"
                              "email:\r"
                              "kelvaro@example.org\r"
                              "support@example.org\r"
                              "\r"
                              "www:\r"
                              "https://kelvaro.example.org\r"
                              "https://www.example.org/kelvaro\r";

namespace {

// The dialog keeps its numbers, as the saver's 16-bit setters take them, as their low 16 bits.
int16_t low16(int32_t value) {
    // Going through unsigned types makes the cut wrap instead of clamp: 100 stays 100, 70000
    // becomes 4464, and 40000 becomes -25536 because its top bit turns into the sign.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

constexpr int16_t HighestPercentage = 100;

} // namespace

// The steps build on each other: the program directory leads to the settings file's path, the path
// to the IniFile object, and LoadSettings reads through that object. LoadSettings reports failed
// reads itself, so the handler here mainly covers finding the path and creating the object.
void TScrConfigFRM::FormCreate(TObject*) {
    try {
        ProgramDir = CutChars(ExtractFilePath(ProgramFullPath()), MaxStringChars);
        // The form owns this raw pointer. LoadSettings and ApplyButtonClick dereference it without
        // a null check, and FormDestroy releases it.
        IniFile = new TIniFile(SettingsFilePath(ProgramDir));
        LoadSettings();
    } catch (const std::exception& error) {
        ShowMessage(std::string("Error accessing kelvaro.ini file: \r\r") + error.what());
        Close();
    }
}

// Shared by FormCreate and RestoreButtonClick. Missing values come back as the dialog's defaults,
// not the saver's, because each read passes Reader::Dialog. If a read throws, the loop ends there:
// controls filled earlier keep their new values and the later ones stay as they were.
void TScrConfigFRM::LoadSettings() {
    try {
        // The switch has no default branch, so a setting added to the table reaches no control
        // until it gets a case here and a matching one in ApplyButtonClick.
        for (const SettingEntry& entry : SettingsTable) {
            switch (entry.setting) {
            case Setting::BitmapXScaling:
                XScaleEdit->SetText(IntToStr(ReadNumber(*IniFile, entry.setting, Reader::Dialog)));
                break;
            case Setting::BitmapYScaling:
                YScaleEdit->SetText(IntToStr(ReadNumber(*IniFile, entry.setting, Reader::Dialog)));
                break;
            case Setting::BitmapFileName:
                BitmapFileNameEdit->SetText(ReadText(*IniFile, entry.setting, Reader::Dialog));
                break;
            case Setting::MouseSensitivity:
                MouseEdit->SetText(IntToStr(ReadNumber(*IniFile, entry.setting, Reader::Dialog)));
                break;
            case Setting::RespondToMouse:
                MouseCheck->SetChecked(ReadFlag(*IniFile, entry.setting, Reader::Dialog));
                break;
            case Setting::RespondToKeyboard:
                KeyboardCheck->SetChecked(ReadFlag(*IniFile, entry.setting, Reader::Dialog));
                break;
            case Setting::AnimationStepSize:
                AnimationStepSizeEdit->SetText(
                    IntToStr(ReadNumber(*IniFile, entry.setting, Reader::Dialog)));
                break;
            case Setting::TimerInterval:
                TimerIntervalEdit->SetText(
                    IntToStr(ReadNumber(*IniFile, entry.setting, Reader::Dialog)));
                break;
            case Setting::Monitors:
                // A choice of the settings file alone: no field shows it.
                break;
            }
        }
    } catch (const std::exception&) {
        ShowMessage("An error occured reading the ini file.\rDelete it if the problem persists");
    }
}

void TScrConfigFRM::FormDestroy(TObject*) {
    FreeAndNil(IniFile);
}

void TScrConfigFRM::FormActivate(TObject*) {
    ApplyButton->SetEnabled(false);
    RestoreButton->SetEnabled(false);
    // The about message comes over the dialog as it is drawn, not over an empty frame.
    Application->ProcessMessages();
    ShowAbout();
}

void TScrConfigFRM::ShowAbout() {
    ShowMessage(AboutText);
}

void TScrConfigFRM::AboutButtonClick(TObject*) {
    ShowAbout();
}

// Nothing is compared with the file: typing a character and deleting it again still counts as a
// change. CloseButtonClick relies on the state of Apply set here to decide whether to ask.
void TScrConfigFRM::EditChange(TObject*) {
    ApplyButton->SetEnabled(true);
    RestoreButton->SetEnabled(true);
}

void TScrConfigFRM::RestoreButtonClick(TObject*) {
    LoadSettings();
    // The buttons go off after the reload, so that an EditChange raised while the controls are
    // being filled can't leave them on.
    ApplyButton->SetEnabled(false);
    RestoreButton->SetEnabled(false);
}

// Only the controls change here. The file keeps its values until Apply, and Restore can still
// bring them back. The values are literals, independent of the dialog defaults in SettingsTable,
// so changing a default there doesn't change it here.
void TScrConfigFRM::DefaultButtonClick(TObject*) {
    RestoreButton->SetEnabled(true);
    ApplyButton->SetEnabled(true);
    XScaleEdit->SetText("100");
    YScaleEdit->SetText("100");
    BitmapFileNameEdit->SetText(DefaultPictureFile);
    // The leading zero is only padding in the field; the text is parsed as the number 90 when
    // applied.
    MouseEdit->SetText("090");
    MouseCheck->SetChecked(true);
    KeyboardCheck->SetChecked(true);
    AnimationStepSizeEdit->SetText("1");
    TimerIntervalEdit->SetText("10");
}

void TScrConfigFRM::ApplyButtonClick(TObject*) {
    int32_t xScaling = 0, yScaling = 0, mouse = 0, interval = 0, step = 0;
    // All five numbers are parsed before the first write, so a single bad field leaves the file
    // untouched and both buttons still enabled.
    if (!TryStrToInt(XScaleEdit->Text(), xScaling) || !TryStrToInt(YScaleEdit->Text(), yScaling) ||
        !TryStrToInt(MouseEdit->Text(), mouse) ||
        !TryStrToInt(TimerIntervalEdit->Text(), interval) ||
        !TryStrToInt(AnimationStepSizeEdit->Text(), step)) {
        ShowMessage("A number field contains\ran invalid value");
        return;
    }
    ApplyButton->SetEnabled(false);
    RestoreButton->SetEnabled(false);
    try {
        // A user's own settings directory may not exist yet; the first Apply makes it.
        ForceDirectories(ExtractFilePath(IniFile->FileName()));
        // Settings are written one at a time in table order, with no rollback: if the third write
        // throws, the first two remain in the file.
        for (const SettingEntry& entry : SettingsTable) {
            switch (entry.setting) {
            case Setting::BitmapXScaling:
                // The stored number is the wrapped one, so it can differ from the text still in
                // the field: 70000 is written as 4464.
                WriteNumber(*IniFile, entry.setting, low16(xScaling));
                break;
            case Setting::BitmapYScaling:
                WriteNumber(*IniFile, entry.setting, low16(yScaling));
                break;
            case Setting::BitmapFileName:
                WriteText(*IniFile, entry.setting, BitmapFileNameEdit->Text());
                break;
            case Setting::MouseSensitivity:
                WriteNumber(*IniFile, entry.setting, low16(mouse));
                break;
            case Setting::RespondToMouse:
                WriteFlag(*IniFile, entry.setting, MouseCheck->Checked());
                break;
            case Setting::RespondToKeyboard:
                WriteFlag(*IniFile, entry.setting, KeyboardCheck->Checked());
                break;
            case Setting::AnimationStepSize:
                WriteNumber(*IniFile, entry.setting, low16(step));
                break;
            case Setting::TimerInterval:
                WriteNumber(*IniFile, entry.setting, low16(interval));
                break;
            case Setting::Monitors:
                // Not the dialog's to write: the file keeps what the user put there.
                break;
            }
        }
    } catch (...) {
        // Not everything reached the file, so the edits still differ from it: the changed state
        // comes back, and Close asks before it discards them. The error itself goes on to the
        // standard error report.
        ApplyButton->SetEnabled(true);
        RestoreButton->SetEnabled(true);
        throw;
    }
}

void TScrConfigFRM::CloseButtonClick(TObject*) {
    // An enabled Apply stands for unsaved edits. Any answer but Yes leaves the dialog open with
    // those edits intact.
    if (ApplyButton->Enabled()) {
        if (MessageDlgYesNo("Exit and discard changes?", TMsgDlgType::mtWarning) == mrYes) {
            Close();
        }
        return;
    }
    Close();
}

void TScrConfigFRM::BitmapFileNameEditClick(TObject*) {
    // Cancelling the file dialog keeps the current name.
    if (OpenDialog1->Execute()) {
        BitmapFileNameEdit->SetText(OpenDialog1->FileName());
    }
}

void TScrConfigFRM::MEditExit(TObject* sender) {
    // The field to correct is taken from the sender, so one handler can serve several edits; a
    // sender that isn't a TEdit is ignored.
    auto* field = dynamic_cast<TEdit*>(sender);
    if (field == nullptr) {
        return;
    }
    int32_t value = 0;
    if (!TryStrToInt(field->Text(), value)) {
        // Text that isn't a number is replaced by a middle value, while 150 becomes "100" below
        // and 100 itself stays.
        field->SetText("050");
    } else if (low16(value) > HighestPercentage) {
        field->SetText("100");
    }
}

// Runs the saver on what the controls hold now, without writing the file, so edits can be tried
// before Apply. StrToInt throws on a bad number, which ends the preview with a message before the
// saver is shown.
void TScrConfigFRM::PreviewButtonClick(TObject*) {
    // Declared outside the try so that the handler can free a saver that was only partly set up;
    // it is still null if Create itself threw.
    TSaverFRM* saver = nullptr;
    try {
        saver = Create<TSaverFRM>(Application);
        saver->SetInputResponse(MouseCheck->Checked(), KeyboardCheck->Checked());
        const int32_t xScaling = StrToInt(XScaleEdit->Text());
        const int32_t yScaling = StrToInt(YScaleEdit->Text());
        // Scaling is passed at full 32-bit range, unlike the three numbers below, which go through
        // low16.
        saver->SetScaling(static_cast<double>(xScaling), static_cast<double>(yScaling));
        saver->SetMouseSensitivity(low16(StrToInt(MouseEdit->Text())));
        saver->SetPictureFile(BitmapFileNameEdit->Text());
        saver->SetTimerInterval(low16(StrToInt(TimerIntervalEdit->Text())));
        saver->SetStepSize(low16(StrToInt(AnimationStepSizeEdit->Text())));
        // Comes after the setters, so the reload works with the file name and scaling just passed
        // in.
        saver->ReloadPicture();
        // Blocks until the saver closes, which is why it can be freed right afterwards.
        saver->ShowModal();
        FreeAndNil(saver);
    } catch (const std::exception& error) {
        ShowMessage(error.what());
        FreeAndNil(saver);
    }
}
