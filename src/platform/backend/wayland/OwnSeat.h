// The seat of the layer's own Wayland connection: the pointer and the keyboard over the
// surfaces of that connection, delivered to their widgets as the events that Qt's client would
// make of them (an enter, moves and clicks at the pointer's place, key presses and releases
// with their keys, modifiers and text as Qt's own translation of the keymap gives them), so that
// they pass where Qt's own do. The pointer is hidden over those surfaces. Only the layer's own
// sources include it.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

struct wl_keyboard;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_surface;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class OwnSeat {
public:
    OwnSeat();
    ~OwnSeat();
    OwnSeat(const OwnSeat&) = delete;
    OwnSeat& operator=(const OwnSeat&) = delete;

    void Bind(wl_registry* registry, uint32_t name, uint32_t version);

    // Input over surface goes to widget, whose top-left corner stands at origin among Qt's
    // global coordinates; until Untarget. left is called when the pointer or the keyboard
    // leaves the surface.
    void Target(wl_surface* surface, QWidget* widget, const QPoint& origin,
                std::function<void()> left);
    void Untarget(wl_surface* surface);
    // Input over part, a surface that lies over the target's whole extent, counts as input over
    // the target; entered is called after each enter there. Until UntargetPart.
    void TargetPart(wl_surface* part, std::function<void()> entered);
    void UntargetPart(wl_surface* part);
    // Whether the compositor has told that the pointer stands over surface.
    bool PointerOn(const wl_surface* surface) const { return pointerOn_ == surface; }

private:
    static void Capabilities(void* data, wl_seat* seat, uint32_t capabilities);
    static void PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                             int32_t x, int32_t y);
    static void PointerLeave(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface);
    static void PointerMotion(void* data, wl_pointer* pointer, uint32_t time, int32_t x, int32_t y);
    static void PointerButton(void* data, wl_pointer* pointer, uint32_t serial, uint32_t time,
                              uint32_t button, uint32_t state);
    static void Keymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd,
                       uint32_t size);
    static void Key(void* data, wl_keyboard* keyboard, uint32_t serial, uint32_t time, uint32_t key,
                    uint32_t state);
    static void Modifiers(void* data, wl_keyboard* keyboard, uint32_t serial, uint32_t depressed,
                          uint32_t latched, uint32_t locked, uint32_t group);

    // The widget under the pointer, or with the keyboard, if it is one of ours.
    QWidget* Under() const;
    QWidget* Focused() const;
    Qt::KeyboardModifiers ModifiersNow() const;
    void SendMouse(int type, Qt::MouseButton button);

    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;

    wl_surface* target_ = nullptr;
    QPointer<QWidget> widget_;
    QPoint origin_;
    std::function<void()> left_;
    wl_surface* part_ = nullptr;
    std::function<void()> partEntered_;

    wl_surface* pointerOn_ = nullptr;
    wl_surface* keyboardOn_ = nullptr;
    QPointF at_;
    Qt::MouseButtons buttons_;
};
