// Stands in for the class library's form: a top-level window with its stored properties
// (caption, bounds, colour, font, border, style, state, position), the events the program binds
// (create, destroy, show, hide, paint, key down, activate), close, modal show, its drawing
// surface during a paint, and the dialog keys (Tab order, arrows, Enter, accelerators).
#pragma once

#include "platform/Controls.h"
#include "platform/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCanvas;
struct HWND__;
using HWND = HWND__*;

enum class TBorderStyle { bsSizeable, bsNone };
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TWindowState { wsNormal, wsMaximized };
enum class TPosition { poDesigned, poScreenCenter };

using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;

constexpr int mrNone = 0;
constexpr int mrCancel = 2;

class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    void AfterConstruction() override;
    void BeforeDestruction() override;

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void SetClientSize(int width, int height);
    // In screen coordinates, which count from the primary monitor's top-left corner.
    void SetBounds(int left, int top, int width, int height) override;

    void SetVisible(bool visible) override;
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Shows the form modally and returns its modal result once it is closed.
    int ShowModal();
    // A modal form ends its modal show; the main form ends the program; any other form hides.
    void Close();

    void SetColor(TColor color) override;
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState state);
    void SetPosition(TPosition position) { position_ = position; }

    // Valid during OnPaint: the window's drawing surface, clipped to the region being painted.
    TCanvas* Canvas() const { return canvas_.get(); }
    HWND Handle() const;

    // Controls of the form in the order the layout created them; dialog keys search them.
    void RegisterControl(TControl* control);
    void UnregisterControl(TControl* control);
    const std::vector<TControl*>& CreationOrder() const { return creationOrder_; }
    void SetTabOrder(const std::vector<TControl*>& order);

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnPaint;
    TNotifyEvent OnActivate;
    TKeyEvent OnKeyDown;

    struct Private;

    // Called by the layer's event translation. DoPaint runs OnPaint on the window's surface
    // during one paint of its presenter.
    void DoPaint();
    void DoKeyDown(uint16_t key, TShiftState shift);
    void DoActivate();
    // Tab, arrows, Enter and accelerators; true when the key was used up.
    bool DialogKey(uint16_t key, TShiftState shift, char letter);

private:
    void ApplyStyle();
    // Labels aligned to the top keep the form's width.
    void RealignLabels();

    std::unique_ptr<Private> impl_;
    std::unique_ptr<TCanvas> canvas_;
    std::string caption_;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    TFormStyle formStyle_ = TFormStyle::fsNormal;
    TWindowState windowState_ = TWindowState::wsNormal;
    TPosition position_ = TPosition::poDesigned;
    bool visible_ = false;
    bool shownOnce_ = false;
    bool modal_ = false;
    int modalResult_ = mrNone;
    std::vector<TControl*> creationOrder_;
    std::vector<TControl*> tabOrder_;
};

// Adds rect to the window's update region; without erase, the paint leaves what is there.
void InvalidateRect(HWND window, const TRect* rect, bool erase);
