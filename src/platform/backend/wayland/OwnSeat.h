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
#include <vector>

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
    // global coordinates, with the surface's top-left corner at offset in the widget's client
    // coordinates (one widget may show on several surfaces, one on each output); until
    // Untarget. left is called when the pointer or the keyboard leaves the surface.
    void Target(wl_surface* surface, QWidget* widget, const QPoint& origin, const QPoint& offset,
                std::function<void()> left);
    void Untarget(wl_surface* surface);
    // Input over part, a surface that lies over the whole extent of the target surface parent,
    // counts as input over parent; entered is called after each enter there. Until UntargetPart.
    void TargetPart(wl_surface* part, wl_surface* parent, std::function<void()> entered);
    void UntargetPart(wl_surface* part);
    // Whether the compositor has told that the pointer stands over surface.
    bool PointerOn(const wl_surface* surface) const { return pointerOn_ == surface; }
    // Whether it stands over any surface of the targets, or over a part of one.
    bool PointerOnTarget() const { return TargetOf(pointerOn_) != nullptr; }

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

    struct Receiver {
        wl_surface* surface = nullptr;
        QPointer<QWidget> widget;
        QPoint origin;
        QPoint offset;
        std::function<void()> left;
    };

    struct Part {
        wl_surface* surface = nullptr;
        wl_surface* parent = nullptr;
        std::function<void()> entered;
    };

    // The target of surface, a target's own or a part of one.
    const Receiver* TargetOf(const wl_surface* surface) const;
    // The target whose own surface it is.
    const Receiver* ReceiverOf(const wl_surface* surface) const;
    void Left(const wl_surface* surface) const;
    // The widget under the pointer, or with the keyboard, if it is one of ours.
    QWidget* Under() const;
    QWidget* Focused() const;
    // The pointer's place in the client coordinates of the widget under it.
    QPointF Local() const;
    Qt::KeyboardModifiers ModifiersNow() const;
    void SendMouse(int type, Qt::MouseButton button);

    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;

    std::vector<Receiver> targets_;
    std::vector<Part> parts_;

    wl_surface* pointerOn_ = nullptr;
    wl_surface* keyboardOn_ = nullptr;
    // The target's own surface that the pointer entered last: an enter into another surface of
    // the same widget (the form's window on another output) is the pointer's travel onto it.
    wl_surface* lastOn_ = nullptr;
    QPointF at_;
    Qt::MouseButtons buttons_;
};
