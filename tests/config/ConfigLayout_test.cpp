// The dialog's stored layout: every component it names exists with its handlers bound, and the
// drawn dialog has its frame, panel and controls where the layout puts them.
#include "ConfigTestSupport.h"

#include "resources/ConfigLayout.h"

#include <QApplication>
#include <QColor>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <set>

namespace {

TComponent* componentNamed(TScrConfigFRM* form, const std::string& name) {
    for (TComponent* component : form->Components()) {
        if (component->Name == name) {
            return component;
        }
    }
    return nullptr;
}

// Whether the event of the component is bound, for every event a component of the dialog has.
bool eventBound(TComponent* component, const std::string& event) {
    if (auto* edit = dynamic_cast<TEdit*>(component)) {
        if (event == "OnChange") {
            return static_cast<bool>(edit->OnChange);
        }
        if (event == "OnExit") {
            return static_cast<bool>(edit->OnExit);
        }
        if (event == "OnKeyPress") {
            return static_cast<bool>(edit->OnKeyPress);
        }
    }
    if (auto* control = dynamic_cast<TControl*>(component);
        control != nullptr && event == "OnClick") {
        return static_cast<bool>(control->OnClick);
    }
    ADD_FAILURE() << "no such event " << event;
    return false;
}

std::vector<std::string> eventsOf(TComponent* component) {
    if (dynamic_cast<TEdit*>(component) != nullptr) {
        return {"OnChange", "OnExit", "OnKeyPress", "OnClick"};
    }
    if (dynamic_cast<TCheckBox*>(component) != nullptr ||
        dynamic_cast<TButton*>(component) != nullptr) {
        return {"OnClick"};
    }
    return {};
}

TEST_F(ConfigDialogTest, EveryComponentOfTheLayoutIsAFieldWithItsEventsBound) {
    // Reading the layout resolves every handler name; a name without a handler, or a component
    // that no field claims, fails the creation.
    form = new TScrConfigFRM(Application);
    const TConfigLayout& layout = ConfigLayout();
    EXPECT_EQ(form->Components().size(), layout.Components.size());

    const std::vector<std::pair<std::string, TComponent*>> fields{
        {"Panel1", form->Panel1},
        {"Label1", form->Label1},
        {"Label2", form->Label2},
        {"Label3", form->Label3},
        {"Label5", form->Label5},
        {"Label6", form->Label6},
        {"Label7", form->Label7},
        {"CloseButton", form->CloseButton},
        {"MouseCheck", form->MouseCheck},
        {"KeyboardCheck", form->KeyboardCheck},
        {"PreviewButton", form->PreviewButton},
        {"XScaleEdit", form->XScaleEdit},
        {"YScaleEdit", form->YScaleEdit},
        {"MouseEdit", form->MouseEdit},
        {"DefaultButton", form->DefaultButton},
        {"ApplyButton", form->ApplyButton},
        {"RestoreButton", form->RestoreButton},
        {"OpenDialog1", form->OpenDialog1},
        {"BitmapFileNameEdit", form->BitmapFileNameEdit},
        {"TimerIntervalEdit", form->TimerIntervalEdit},
        {"Label4", form->Label4},
        {"Label9", form->Label9},
        {"AnimationStepSizeEdit", form->AnimationStepSizeEdit},
        {"Label10", form->Label10},
        {"Label11", form->Label11},
        {"Label8", form->Label8},
        {"Label12", form->Label12},
        {"AboutButton", form->AboutButton},
    };
    for (const auto& [name, field] : fields) {
        EXPECT_EQ(field, componentNamed(form, name)) << name;
    }

    for (const TComponentRow& row : layout.Components) {
        TComponent* component = componentNamed(form, row.Name);
        ASSERT_NE(component, nullptr) << row.Name;
        std::set<std::string> stored;
        for (const TLayoutEvent& event : row.Events) {
            stored.insert(event.Event);
        }
        for (const std::string& event : eventsOf(component)) {
            EXPECT_EQ(eventBound(component, event), stored.count(event) == 1)
                << row.Name << "." << event;
        }
    }
    EXPECT_TRUE(form->OnCreate);
    EXPECT_TRUE(form->OnDestroy);
    EXPECT_TRUE(form->OnActivate);

    // The five number fields, and only they, filter typed characters.
    for (TEdit* edit : {form->XScaleEdit, form->YScaleEdit, form->MouseEdit,
                        form->TimerIntervalEdit, form->AnimationStepSizeEdit}) {
        EXPECT_TRUE(edit->OnKeyPress) << edit->Name;
    }
    EXPECT_FALSE(form->BitmapFileNameEdit->OnKeyPress);
}

TEST_F(ConfigDialogTest, AcceleratorsAreSearchedInTheLayoutsCreationOrder) {
    form = new TScrConfigFRM(Application);
    std::vector<std::string> order;
    for (TControl* control : form->CreationOrder()) {
        if (dynamic_cast<TLabel*>(control) == nullptr &&
            dynamic_cast<TPanel*>(control) == nullptr) {
            order.push_back(control->Name);
        }
    }
    const std::vector<std::string> expected{"CloseButton",
                                            "MouseCheck",
                                            "KeyboardCheck",
                                            "PreviewButton",
                                            "XScaleEdit",
                                            "YScaleEdit",
                                            "MouseEdit",
                                            "DefaultButton",
                                            "ApplyButton",
                                            "RestoreButton",
                                            "BitmapFileNameEdit",
                                            "TimerIntervalEdit",
                                            "AnimationStepSizeEdit",
                                            "AboutButton"};
    EXPECT_EQ(order, expected);
    // The labels come first, after the panel that carries them.
    const auto& all = form->CreationOrder();
    const auto firstOther = std::find_if(all.begin(), all.end(), [](TControl* control) {
        return dynamic_cast<TLabel*>(control) == nullptr &&
               dynamic_cast<TPanel*>(control) == nullptr;
    });
    EXPECT_EQ(std::count_if(all.begin(), firstOther,
                            [](TControl* c) { return dynamic_cast<TLabel*>(c) != nullptr; }),
              12);
}

QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

constexpr QRgb Black = 0x000000;
constexpr QRgb Aqua = 0x00FFFF;
constexpr QRgb White = 0xFFFFFF;
constexpr QRgb Shadow = 0x808080;
constexpr QRgb Blue = 0x0000FF;

// On a 640 x 480 screen the centred dialog's top-left corner.
constexpr int DialogX = 56;
constexpr int DialogY = 76;
constexpr int PanelX = DialogX + 4;
constexpr int PanelY = DialogY + 5;

// How many pixels of a screen rectangle have the colour.
int count(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += pixel(image, x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

TEST_F(ConfigDialogTest, DrawnCentredAsABlackFramedAquaPanelWithItsControlsInPlace) {
    ASSERT_NO_FATAL_FAILURE(open());
    QTest::qWait(100);
    const QImage shot = grabScreen();
    ASSERT_EQ(shot.size(), QSize(640, 480));
    EXPECT_EQ(form->Widget()->frameGeometry(), QRect(DialogX, DialogY, 528, 327));

    // The black frame around the panel: 4 pixels on the left, 5 at the top, 3 on the right and
    // 4 at the bottom, with nothing of the window beyond it.
    const QRect dialog(DialogX, DialogY, 528, 327);
    EXPECT_EQ(count(shot, QRect(DialogX, DialogY, 4, 327), Black), 4 * 327);
    EXPECT_EQ(count(shot, QRect(DialogX, DialogY, 528, 5), Black), 528 * 5);
    EXPECT_EQ(count(shot, QRect(dialog.right() - 2, DialogY, 3, 327), Black), 3 * 327);
    EXPECT_EQ(count(shot, QRect(DialogX, dialog.bottom() - 3, 528, 4), Black), 528 * 4);

    // The panel's raised bevel of one pixel: light top and left, dark bottom and right.
    const QRect panel(PanelX, PanelY, 521, 318);
    EXPECT_EQ(count(shot, QRect(panel.left(), panel.top(), 520, 1), White), 520);
    EXPECT_EQ(count(shot, QRect(panel.left(), panel.top(), 1, 317), White), 317);
    EXPECT_EQ(count(shot, QRect(panel.right(), panel.top(), 1, 318), Shadow), 318);
    EXPECT_EQ(count(shot, QRect(panel.left(), panel.bottom(), 521, 1), Shadow), 521);
    // Aqua inside: the strip between the title and the file name row holds nothing else.
    EXPECT_EQ(count(shot, QRect(panel.left() + 1, panel.top() + 70, 519, 20), Aqua), 519 * 20);

    // Each input control at its place on the panel: nothing of the panel's aqua inside it, and
    // aqua right beside its left edge.
    for (TControl* control :
         std::vector<TControl*>{form->XScaleEdit, form->YScaleEdit, form->AnimationStepSizeEdit,
                                form->TimerIntervalEdit, form->MouseEdit, form->BitmapFileNameEdit,
                                form->DefaultButton, form->RestoreButton, form->ApplyButton,
                                form->PreviewButton, form->AboutButton, form->CloseButton}) {
        const QRect place(control->Widget()->mapTo(form->Widget(), QPoint(0, 0)) +
                              QPoint(DialogX, DialogY),
                          control->Widget()->size());
        EXPECT_EQ(count(shot, place.adjusted(1, 1, -1, -1), Aqua), 0) << control->Name;
        EXPECT_EQ(pixel(shot, place.left() - 2, place.center().y()), Aqua) << control->Name;
    }
    EXPECT_EQ(form->XScaleEdit->Widget()->geometry(), QRect(160, 128, 33, 24));
    EXPECT_EQ(form->BitmapFileNameEdit->Widget()->geometry(), QRect(160, 98, 337, 24));
    EXPECT_EQ(form->DefaultButton->Widget()->geometry(), QRect(22, 268, 75, 33));
    EXPECT_EQ(form->CloseButton->Widget()->geometry(), QRect(424, 268, 73, 33));
    EXPECT_EQ(form->MouseCheck->Widget()->geometry(), QRect(304, 144, 161, 17));

    // The labels' and check boxes' blue writing on the aqua panel.
    for (TControl* control :
         std::vector<TControl*>{form->Label12, form->Label8, form->Label1, form->Label3,
                                form->MouseCheck, form->KeyboardCheck}) {
        const QRect place(control->Widget()->mapTo(form->Widget(), QPoint(0, 0)) +
                              QPoint(DialogX, DialogY),
                          control->Widget()->size());
        EXPECT_GT(count(shot, place, Blue), 10) << control->Name;
        EXPECT_GT(count(shot, place, Aqua), place.width() * place.height() / 3) << control->Name;
    }
}

} // namespace
