/*
 * Turns the seat's Wayland events into Qt events sent straight to widgets. Capabilities makes the
 * pointer and the keyboard; their enter and leave events record which surface each is on, and
 * later events, which name no surface, go by that record. Under, Focused and Local look the
 * surface up among targets_, going through parts_ for a surface that lies over a target, to find
 * the widget and the pointer's place in it. Keys need the xkb state that Keymap builds and
 * Modifiers updates. Surfaces are compared by address alone, so they must be untargeted before
 * they are destroyed.
 */
#include "platform/backend/wayland/OwnSeat.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <private/qxkbcommon_p.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// Every other button becomes ExtraButton1, so two such buttons share one flag in buttons_.
Qt::MouseButton qtButton(uint32_t button) {
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    default:
        return Qt::ExtraButton1;
    }
}

} // namespace

OwnSeat::OwnSeat() : xkb_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

// The xkb objects go in the reverse order of their making, then the two devices, then the seat
// they came from.
OwnSeat::~OwnSeat() {
    if (state_ != nullptr) {
        xkb_state_unref(state_);
    }
    if (keymap_ != nullptr) {
        xkb_keymap_unref(keymap_);
    }
    if (xkb_ != nullptr) {
        xkb_context_unref(xkb_);
    }
    if (pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
    }
    if (keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
}

// Only the first seat announced is used; a second one is ignored. The version is capped at 5, and
// the pointer's and keyboard's listeners must cover the events up to it.
void OwnSeat::Bind(wl_registry* registry, uint32_t name, uint32_t version) {
    if (seat_ != nullptr) {
        return;
    }
    seat_ = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5U)));
    static const wl_seat_listener listener = {&OwnSeat::Capabilities,
                                              [](void*, wl_seat*, const char*) {}};
    wl_seat_add_listener(seat_, &listener, this);
}

// An earlier entry for the surface is replaced, so a surface stands in targets_ once. Calling it
// again is thus the way to change the origin or the offset; where the pointer and the keyboard are
// stays as recorded.
void OwnSeat::Target(wl_surface* surface, QWidget* widget, const QPoint& origin,
                     const QPoint& offset, std::function<void()> left) {
    std::erase_if(targets_, [surface](const auto& target) { return target.surface == surface; });
    targets_.push_back({surface, widget, origin, offset, std::move(left)});
}

// Clears the three remembered surfaces too, since a later surface might get the same address and
// pass for this one. Parts over it stay listed until UntargetPart, but lead to no target
// meanwhile.
void OwnSeat::Untarget(wl_surface* surface) {
    std::erase_if(targets_, [surface](const auto& target) { return target.surface == surface; });
    if (lastOn_ == surface) {
        lastOn_ = nullptr;
    }
    if (pointerOn_ == surface) {
        pointerOn_ = nullptr;
    }
    if (keyboardOn_ == surface) {
        keyboardOn_ = nullptr;
    }
}

// The parent is only looked up when an event comes, so it may be targeted, or targeted anew, after
// this call.
void OwnSeat::TargetPart(wl_surface* part, wl_surface* parent, std::function<void()> entered) {
    parts_.push_back({part, parent, std::move(entered)});
}

void OwnSeat::UntargetPart(wl_surface* part) {
    std::erase_if(parts_, [part](const Part& one) { return one.surface == part; });
    // A surface taken away with the pointer on it gets no leave: the compositor sends the next
    // pointer event with an enter.
    if (pointerOn_ == part) {
        pointerOn_ = nullptr;
    }
}

// The result points into targets_ and holds only until Target or Untarget changes the vector; look
// it up again after code that may do so.
const OwnSeat::Receiver* OwnSeat::ReceiverOf(const wl_surface* surface) const {
    if (surface == nullptr) {
        return nullptr;
    }
    const auto found =
        std::find_if(targets_.begin(), targets_.end(),
                     [surface](const auto& target) { return target.surface == surface; });
    return found != targets_.end() ? &*found : nullptr;
}

// Goes one step only: a part's parent must be a target's own surface, not another part.
const OwnSeat::Receiver* OwnSeat::TargetOf(const wl_surface* surface) const {
    if (const Receiver* own = ReceiverOf(surface)) {
        return own;
    }
    for (const Part& part : parts_) {
        if (part.surface == surface) {
            return ReceiverOf(part.parent);
        }
    }
    return nullptr;
}

// Looks among the targets' own surfaces alone, so leaving a part does not call its parent's left.
void OwnSeat::Left(const wl_surface* surface) const {
    if (const Receiver* target = ReceiverOf(surface); target != nullptr && target->left) {
        target->left();
    }
}

// Null also when the widget has been deleted, as the QPointer in the target clears itself.
QWidget* OwnSeat::Under() const {
    const Receiver* target = TargetOf(pointerOn_);
    return target != nullptr ? target->widget.data() : nullptr;
}

QWidget* OwnSeat::Focused() const {
    const Receiver* target = TargetOf(keyboardOn_);
    return target != nullptr ? target->widget.data() : nullptr;
}

// With the pointer at (10, 20) on a surface whose offset is (1920, 0), the result is (1930, 20).
// Over no target it is the bare place on the surface.
QPointF OwnSeat::Local() const {
    const Receiver* target = TargetOf(pointerOn_);
    return target != nullptr ? at_ + QPointF(target->offset) : at_;
}

Qt::KeyboardModifiers OwnSeat::ModifiersNow() const {
    return state_ != nullptr ? QXkbCommon::modifiers(state_) : Qt::KeyboardModifiers();
}

// The compositor may send this again when devices come or go; the null checks keep a second
// pointer or keyboard from being made.
void OwnSeat::Capabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    auto* self = static_cast<OwnSeat*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0 && self->pointer_ == nullptr) {
        self->pointer_ = wl_seat_get_pointer(seat);
        static const wl_pointer_listener listener = {
            &OwnSeat::PointerEnter,
            &OwnSeat::PointerLeave,
            &OwnSeat::PointerMotion,
            &OwnSeat::PointerButton,
            [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
            [](void*, wl_pointer*) {},
            [](void*, wl_pointer*, uint32_t) {},
            [](void*, wl_pointer*, uint32_t, uint32_t) {},
            [](void*, wl_pointer*, uint32_t, int32_t) {},
            [](void*, wl_pointer*, uint32_t, int32_t) {},
        };
        wl_pointer_add_listener(self->pointer_, &listener, self);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && self->keyboard_ == nullptr) {
        self->keyboard_ = wl_seat_get_keyboard(seat);
        static const wl_keyboard_listener listener = {
            &OwnSeat::Keymap,
            [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
                static_cast<OwnSeat*>(data)->keyboardOn_ = surface;
            },
            [](void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
                auto* self = static_cast<OwnSeat*>(data);
                // A leave for another surface than the recorded one must not clear the newer
                // record.
                if (self->keyboardOn_ == surface) {
                    self->keyboardOn_ = nullptr;
                }
                self->Left(surface);
            },
            &OwnSeat::Key,
            &OwnSeat::Modifiers,
            [](void*, wl_keyboard*, int32_t, int32_t) {},
        };
        wl_keyboard_add_listener(self->keyboard_, &listener, self);
    }
}

// Records the surface and the place first, since Under and Local work from them. Entering a second
// surface of the same widget sends a mouse move in place of an enter; a part, having no target of
// its own, never counts as such a crossing and gives its parent's widget an enter.
void OwnSeat::PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                           int32_t x, int32_t y) {
    auto* self = static_cast<OwnSeat*>(data);
    // The saver's surfaces show no pointer.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    // May be null when the surface was destroyed while the event was on its way; the lookups then
    // find no target.
    self->pointerOn_ = surface;
    self->at_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    const Receiver* own = self->ReceiverOf(surface);
    const Receiver* before = self->ReceiverOf(self->lastOn_);
    const bool crossed =
        own != nullptr && before != nullptr && before != own && before->widget == own->widget;
    // Kept through PointerLeave, which is what lets the next enter recognise a crossing. Entering
    // a part leaves it as it was.
    if (own != nullptr) {
        self->lastOn_ = surface;
    }
    if (crossed) {
        self->SendMouse(QEvent::MouseMove, Qt::NoButton);
    } else if (QWidget* widget = self->Under()) {
        const QPointF local = self->Local();
        const QPointF global = local + QPointF(self->TargetOf(surface)->origin);
        QEnterEvent enter(local, local, global);
        QCoreApplication::sendEvent(widget, &enter);
    }
    const auto part = std::find_if(self->parts_.begin(), self->parts_.end(),
                                   [surface](const Part& one) { return one.surface == surface; });
    if (surface != nullptr && part != self->parts_.end() && part->entered) {
        // A copy: the call may take the part away.
        const std::function<void()> entered = part->entered;
        entered();
    }
}

// The widget must be found before pointerOn_ is cleared, as Under goes by it. The target's left is
// called last, when the record no longer names the surface.
void OwnSeat::PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
    auto* self = static_cast<OwnSeat*>(data);
    if (QWidget* widget = self->Under()) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
    if (self->pointerOn_ == surface) {
        self->pointerOn_ = nullptr;
    }
    self->Left(surface);
}

// The event names no surface: the place is taken as lying on the one entered last.
void OwnSeat::PointerMotion(void* data, wl_pointer*, uint32_t, int32_t x, int32_t y) {
    auto* self = static_cast<OwnSeat*>(data);
    self->at_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    self->SendMouse(QEvent::MouseMove, Qt::NoButton);
}

void OwnSeat::PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button,
                            uint32_t state) {
    auto* self = static_cast<OwnSeat*>(data);
    const Qt::MouseButton which = qtButton(button);
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // Set before the event is made, since Qt expects buttons() to include the button on a press
    // and to lack it on a release. It is kept up even when no widget is there to be told.
    self->buttons_.setFlag(which, pressed);
    self->SendMouse(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, which);
}

// Origin is added to the widget's own coordinates, not the surface's: with origin (100, 50), a
// local place of (1930, 20) is (2030, 70) globally. TargetOf cannot be null here, as Under has
// just found a widget through it.
void OwnSeat::SendMouse(int type, Qt::MouseButton button) {
    QWidget* widget = Under();
    if (widget == nullptr) {
        return;
    }
    const QPointF local = Local();
    const QPointF global = local + QPointF(TargetOf(pointerOn_)->origin);
    QMouseEvent event(static_cast<QEvent::Type>(type), local, local, global, button, buttons_,
                      ModifiersNow());
    QCoreApplication::sendEvent(widget, &event);
}

// The descriptor is ours to close on every path; the mapping outlives it. The new keymap is
// compiled before the old one is dropped, so one that fails to map or compile leaves the keyboard
// working as before.
void OwnSeat::Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* self = static_cast<OwnSeat*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || self->xkb_ == nullptr) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(self->xkb_, static_cast<const char*>(text),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == nullptr) {
        return;
    }
    if (self->state_ != nullptr) {
        xkb_state_unref(self->state_);
    }
    if (self->keymap_ != nullptr) {
        xkb_keymap_unref(self->keymap_);
    }
    // The fresh state has no modifiers down until the next Modifiers event fills them in.
    self->keymap_ = keymap;
    self->state_ = xkb_state_new(keymap);
}

// Dropped while no target has the keyboard or no keymap has come. For the A key evdev's code is
// 30, so the keymap is asked for 38. One event goes out for each the compositor sends; none is
// made up to repeat a held key.
void OwnSeat::Key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    auto* self = static_cast<OwnSeat*>(data);
    QWidget* widget = self->Focused();
    if (widget == nullptr || self->state_ == nullptr) {
        return;
    }
    // Evdev codes are the keymap's less 8.
    const xkb_keycode_t code = key + 8;
    // Read from the state as Modifiers last set it; the key itself does not change the state here,
    // as the compositor reports its effect on the modifiers separately.
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(self->state_, code);
    const Qt::KeyboardModifiers modifiers = self->ModifiersNow();
    // Qt's own translation, the one its Wayland client makes of the same keymap.
    const int qtKey = QXkbCommon::keysymToQtKey(sym, modifiers, self->state_, code);
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, code, sym, 0,
                    QXkbCommon::lookupString(self->state_, code));
    // The child with the focus gets the key, as it would from Qt; without one the target's widget
    // does.
    QWidget* receiver = widget->focusWidget() != nullptr ? widget->focusWidget() : widget;
    QCoreApplication::sendEvent(receiver, &event);
}

// The compositor's group is the layout already worked out, so it is passed as the locked one with
// 0 for the depressed and latched layouts. Before a keymap there is no state to update, and the
// event is dropped.
void OwnSeat::Modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                        uint32_t locked, uint32_t group) {
    auto* self = static_cast<OwnSeat*>(data);
    if (self->state_ != nullptr) {
        xkb_state_update_mask(self->state_, depressed, latched, locked, 0, 0, group);
    }
}
