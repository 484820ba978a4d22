/*
 * Builds, once, the table that describes the configuration dialog: window properties, then one row
 * for each component. Small helper functions fill a TComponentRow with what its kind needs and
 * leave the other fields at their defaults, and ConfigLayout() lists their results in creation
 * order. Most helpers go through onPanel, which ties the row to the panel by name, so the panel's
 * own row comes first. Handlers are plain strings here, so a misspelt one still compiles.
 */
#include "resources/ConfigLayout.h"

namespace {

using Kind = TComponentKind;

const TFont WindowFont{"System", -13, clWindowText, false, false};
const TFont LabelFont{"System", -13, clBlue, true, false};
const TFont TitleFont{"Times New Roman", -43, clBlue, true, true};
// A copy, so LabelFont has to stay defined above it: constants of one file are initialised in the
// order they are written.
const TFont CheckBoxFont = LabelFont;

// A component on the panel with its place, size and stored text.
TComponentRow onPanel(Kind kind, const char* name, int left, int top, int width, int height,
                      const char* text) {
    // Parent is matched by text: "Panel1" here must equal the Name that panel() gives its row.
    // Fonts, tab order and events keep their defaults until the calling helper sets them.
    TComponentRow row;
    row.Kind = kind;
    row.Name = name;
    row.Parent = "Panel1";
    row.Left = left;
    row.Top = top;
    row.Width = width;
    row.Height = height;
    row.Text = text;
    return row;
}

// ParentFont has to be cleared along with setting Font, since a row with ParentFont true takes the
// form's font instead. Labels keep TabOrder -1 and no tab stop.
TComponentRow label(const char* name, int left, int top, int width, int height, const char* caption,
                    const TFont& font = LabelFont) {
    TComponentRow row = onPanel(Kind::Label, name, left, top, width, height, caption);
    row.ParentFont = false;
    row.Font = font;
    return row;
}

// The font stays the form's, as ParentFont is left true. The one event bound is the click.
TComponentRow button(const char* name, int left, int top, int width, int height,
                     const char* caption, int tabOrder, const char* onClick) {
    TComponentRow row = onPanel(Kind::Button, name, left, top, width, height, caption);
    row.TabOrder = tabOrder;
    row.TabStop = true;
    row.Events = {{"OnClick", onClick}};
    return row;
}

// The box starts out checked, and its click runs the same EditChange handler that the edit fields
// run on a change.
TComponentRow checkBox(const char* name, int left, int top, int width, int height,
                       const char* caption, int tabOrder) {
    TComponentRow row = onPanel(Kind::CheckBox, name, left, top, width, height, caption);
    row.ParentFont = false;
    row.Font = CheckBoxFont;
    row.Checked = true;
    row.TabOrder = tabOrder;
    row.TabStop = true;
    row.Events = {{"OnClick", "EditChange"}};
    return row;
}

// The text is only the initial content. A maxLength of 2, as for the timer interval, leaves room
// for values up to 99; the file name field passes 0, the same as the row's default.
TComponentRow edit(const char* name, int left, int top, int width, int height, const char* text,
                   int maxLength, int tabOrder, std::vector<TLayoutEvent> events) {
    TComponentRow row = onPanel(Kind::Edit, name, left, top, width, height, text);
    row.MaxLength = maxLength;
    row.TabOrder = tabOrder;
    row.TabStop = true;
    row.Events = std::move(events);
    return row;
}

// The number fields that are corrected when the focus leaves them; all have the digit filter.
std::vector<TLayoutEvent> correctedEvents() {
    return {{"OnChange", "EditChange"}, {"OnExit", "MEditExit"}, {"OnKeyPress", "EditKeyPress"}};
}

// Parent stays empty, which places the panel on the form itself. It leaves a thin rim of the black
// form visible: 4 + 521 = 525 of 528 pixels across and 5 + 318 = 323 of 327 down.
TComponentRow panel() {
    TComponentRow row;
    row.Kind = Kind::Panel;
    row.Name = "Panel1";
    row.Left = 4;
    row.Top = 5;
    row.Width = 521;
    row.Height = 318;
    row.Color = clAqua;
    // First in the form's tab order, but no tab stop: the focus goes to its controls.
    row.TabOrder = 0;
    return row;
}

// Has no parent, place or size. Text holds pairs of description and patterns separated by "|",
// with ";" between patterns; the two literals join into one string, so the first must end in ";".
TComponentRow openDialog() {
    TComponentRow row;
    row.Kind = Kind::OpenDialog;
    row.Name = "OpenDialog1";
    // The class library's entry first; then every kind of picture the program reads, BMP
    // included. The dialog matches the patterns whatever the letter case.
    row.Text = "bitmap|*.bmp|pictures|*.bmp;*.dib;*.png;*.jpg;*.jpeg;*.jpe;*.jfif;*.gif;*.webp;"
               "*.tif;*.tiff;*.ico;*.cur;*.icns;*.tga;*.pbm;*.pgm;*.ppm;*.xbm;*.xpm;*.wbmp;*.mng";
    return row;
}

} // namespace

const TConfigLayout& ConfigLayout() {
    // Values are matched to TConfigLayout's members by position: 528 and 327 are the client size,
    // 132 and 98 Left and Top. Swapping two of these integers would still compile. Tab orders on
    // the panel run from 0 to 13 without a gap or repeat and differ from the row order, so a new
    // control needs a number of its own.
    static const TConfigLayout layout{
        "Configure Kelvaro Screensaver",
        TBorderStyle::bsNone,
        528,
        327,
        132,
        98,
        TPosition::poScreenCenter,
        clBlack,
        WindowFont,
        {{"OnActivate", "FormActivate"}, {"OnCreate", "FormCreate"}, {"OnDestroy", "FormDestroy"}},
        {
            panel(),
            label("Label1", 24, 130, 111, 16, "Bitmap X Scaling"),
            label("Label2", 24, 160, 112, 16, "Bitmap Y Scaling"),
            label("Label3", 304, 208, 116, 16, "Mouse sensitivity"),
            label("Label5", 212, 129, 11, 16, "%"),
            label("Label6", 212, 161, 11, 16, "%"),
            label("Label7", 484, 208, 11, 16, "%"),
            label("Label4", 24, 221, 117, 16, "Animation Interval"),
            label("Label9", 208, 221, 36, 16, "mSec"),
            label("Label10", 24, 191, 128, 16, "Animation step size"),
            label("Label11", 208, 191, 40, 16, "pixels"),
            label("Label8", 24, 100, 110, 16, "Bitmap Filename"),
            label("Label12", 16, 16, 485, 49, "Kelvaro Configuration", TitleFont),
            button("CloseButton", 424, 268, 73, 33, "&Close", 11, "CloseButtonClick"),
            checkBox("MouseCheck", 304, 144, 161, 17, "  Respond to Mouse", 4),
            checkBox("KeyboardCheck", 304, 176, 185, 17, "  Respond To Keyboard", 5),
            button("PreviewButton", 263, 268, 74, 33, "&Preview", 10, "PreviewButtonClick"),
            edit("XScaleEdit", 160, 128, 33, 24, "100", 3, 0, correctedEvents()),
            edit("YScaleEdit", 160, 158, 33, 24, "100", 3, 1, correctedEvents()),
            edit("MouseEdit", 432, 206, 33, 24, "000", 3, 6, correctedEvents()),
            button("DefaultButton", 22, 268, 75, 33, "&Default", 7, "DefaultButtonClick"),
            button("ApplyButton", 182, 268, 75, 33, "&Apply", 9, "ApplyButtonClick"),
            button("RestoreButton", 102, 268, 75, 33, "&Restore", 8, "RestoreButtonClick"),
            openDialog(),
            edit("BitmapFileNameEdit", 160, 98, 337, 24, "BitmapFileNameEdit", 0, 12,
                 {{"OnChange", "EditChange"}, {"OnClick", "BitmapFileNameEditClick"}}),
            edit("TimerIntervalEdit", 160, 218, 33, 24, "20", 2, 3, correctedEvents()),
            // The step size has the digit filter but no correction on leaving.
            edit("AnimationStepSizeEdit", 160, 188, 33, 24, "1", 1, 2,
                 {{"OnChange", "EditChange"}, {"OnKeyPress", "EditKeyPress"}}),
            button("AboutButton", 344, 268, 73, 33, "&About", 13, "AboutButtonClick"),
        },
    };
    return layout;
}
