// The configuration dialog: a borderless black window with an aqua panel whose controls edit
// the settings file. Its stored layout creates the components and binds their events to the
// handlers below; the handlers sit in ConfigActions.cpp.
#pragma once

#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/Form.h"
#include "platform/IniFile.h"
#include "platform/OpenDialog.h"
#include "platform/StdCtrls.h"

#include <string>

class TScrConfigFRM : public TForm {
public:
    explicit TScrConfigFRM(TComponent* owner);

    // Components of the stored layout.
    TPanel* Panel1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label5 = nullptr;
    TLabel* Label6 = nullptr;
    TLabel* Label7 = nullptr;
    TButton* CloseButton = nullptr;
    TCheckBox* MouseCheck = nullptr;
    TCheckBox* KeyboardCheck = nullptr;
    TButton* PreviewButton = nullptr;
    TEdit* XScaleEdit = nullptr;
    TEdit* YScaleEdit = nullptr;
    TEdit* MouseEdit = nullptr;
    TButton* DefaultButton = nullptr;
    TButton* ApplyButton = nullptr;
    TButton* RestoreButton = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TEdit* BitmapFileNameEdit = nullptr;
    TEdit* TimerIntervalEdit = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label9 = nullptr;
    TEdit* AnimationStepSizeEdit = nullptr;
    TLabel* Label10 = nullptr;
    TLabel* Label11 = nullptr;
    TLabel* Label8 = nullptr;
    TLabel* Label12 = nullptr;
    TButton* AboutButton = nullptr;

    TIniFile* IniFile = nullptr;
    std::string ProgramDir;

    // The digit filter of the five number fields.
    void EditKeyPress(TObject* sender, char& key);

    void FormCreate(TObject* sender);
    void LoadSettings();
    void FormDestroy(TObject* sender);
    void FormActivate(TObject* sender);
    void ShowAbout();
    void AboutButtonClick(TObject* sender);
    void EditChange(TObject* sender);
    void RestoreButtonClick(TObject* sender);
    void DefaultButtonClick(TObject* sender);
    void ApplyButtonClick(TObject* sender);
    void CloseButtonClick(TObject* sender);
    void BitmapFileNameEditClick(TObject* sender);
    void MEditExit(TObject* sender);
    void PreviewButtonClick(TObject* sender);

private:
    void ReadLayout();
};

// The about message, fifteen lines each ended by "\r".
extern const char* const AboutText;
