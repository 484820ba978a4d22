#include "platform/StdCtrls.h"

#include "platform/Application.h"
#include "platform/qt/QtBridge.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QValidator>

#include <optional>

namespace {

constexpr char BackspaceChar = 8;
constexpr char ReturnChar = 13;
constexpr char EscapeChar = 27;

// The character a key press types into an edit field, if any. Tab is not one: it moves the
// focus. Alt combinations are not either: they are accelerators, and the form has used them up
// before the field sees them.
std::optional<char> typedCharOf(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
        return std::nullopt;
    }
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Backspace:
        return ctrl ? char(0x7F) : BackspaceChar;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ctrl ? char(10) : ReturnChar;
    case Qt::Key_Escape:
        return EscapeChar;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return std::nullopt;
    default:
        break;
    }
    if (ctrl) {
        if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
            return static_cast<char>(1 + (event->key() - Qt::Key_A));
        }
        return std::nullopt;
    }
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7F) {
        return std::nullopt;
    }
    return text.toUtf8().at(0);
}

} // namespace

// The field's widget: it passes typed characters through the key-press event, selects its text
// when it receives the focus other than by the mouse, and reports exits and clicks.
class EditWidget : public QLineEdit {
public:
    explicit EditWidget(TEdit* edit) : edit_(edit) {}
    void Detach() { edit_ = nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TEdit* edit_;
    bool pressed_ = false;
};

// QLineEdit::setMaxLength would also cut text that the program puts in, so the limit is a
// validator instead: it refuses user input that would make the text longer than the limit,
// unless it makes a text that is already longer shorter. The program's own texts pass.
class LengthLimit : public QValidator {
public:
    explicit LengthLimit(const TEdit* edit) : edit_(edit) {}

    State validate(QString& input, int&) const override {
        const int limit = edit_->MaxLength();
        if (bypass || limit <= 0 || input.size() <= limit || input.size() < previous.size()) {
            return Acceptable;
        }
        return Invalid;
    }

    bool bypass = false;
    // The text before the change being validated; the widget holds the new one already.
    QString previous;

private:
    const TEdit* edit_;
};

struct TEdit::Private {
    EditWidget* widget = nullptr;
    LengthLimit* limit = nullptr;

    // Runs a handler as the class library runs events; false when it raised an error, which
    // has been reported then.
    static bool fire(const std::function<void()>& handler) {
        bool finished = false;
        Application->Guard([&] {
            handler();
            finished = true;
        });
        return finished;
    }
};

void EditWidget::keyPressEvent(QKeyEvent* event) {
    const std::optional<char> typed = typedCharOf(event);
    if (edit_ == nullptr || !typed || !edit_->OnKeyPress) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    char key = *typed;
    TEdit* edit = edit_;
    if (!TEdit::Private::fire([&] { edit->OnKeyPress(edit, key); }) || key == 0) {
        event->accept();
        return;
    }
    if (key == *typed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The handler put another character in place of the typed one.
    if (key == BackspaceChar) {
        QKeyEvent replaced(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QLineEdit::keyPressEvent(&replaced);
    } else if (static_cast<unsigned char>(key) >= 0x20 && static_cast<unsigned char>(key) < 0x7F) {
        QKeyEvent replaced(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                           QString(QChar::fromLatin1(key)));
        QLineEdit::keyPressEvent(&replaced);
    }
    event->accept();
}

void EditWidget::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The class library's fields select all their text whenever they receive the focus other
    // than by a mouse click, so that a typed digit replaces a full field. Qt does so only for
    // Tab. A popup (a context menu) closing gives the focus back without selecting.
    if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason) {
        selectAll();
    }
}

void EditWidget::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Qt has already recorded the widget that takes the focus. A move to another window (a
    // message box, another program) is no exit: the field keeps the focus of its own form.
    QWidget* next = QApplication::focusWidget();
    if (edit_ != nullptr && next != nullptr && next != this && next->window() == window() &&
        edit_->OnExit) {
        TEdit* edit = edit_;
        TEdit::Private::fire([edit] { edit->OnExit(edit); });
    }
}

void EditWidget::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    pressed_ = event->button() == Qt::LeftButton;
}

void EditWidget::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    const bool clicked = pressed_ && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    pressed_ = false;
    if (clicked && edit_ != nullptr && edit_->OnClick) {
        TEdit* edit = edit_;
        TEdit::Private::fire([edit] { edit->OnClick(edit); });
    }
}

TEdit::TEdit(TComponent* owner) : TControl(owner, new EditWidget(this)), impl_(new Private) {
    impl_->widget = static_cast<EditWidget*>(Widget());
    impl_->limit = new LengthLimit(this);
    impl_->limit->setParent(impl_->widget);
    impl_->widget->setValidator(impl_->limit);
    QObject::connect(impl_->widget, &QLineEdit::textChanged, [this](const QString& text) {
        impl_->limit->previous = text;
        if (OnChange) {
            Private::fire([this] { OnChange(this); });
        }
    });
}

TEdit::~TEdit() {
    // The widget outlives this part of the object by a little: the control base deletes it.
    if (Widget() != nullptr) {
        QObject::disconnect(impl_->widget, &QLineEdit::textChanged, nullptr, nullptr);
        impl_->widget->Detach();
    }
}

std::string TEdit::Text() const {
    return impl_->widget->text().toStdString();
}

void TEdit::SetText(const std::string& text) {
    impl_->limit->bypass = true;
    impl_->widget->setText(QString::fromStdString(text));
    impl_->limit->bypass = false;
}

TCheckBox::TCheckBox(TComponent* owner) : TControl(owner, new QCheckBox) {
    auto* box = static_cast<QCheckBox*>(Widget());
    // toggled is emitted for every real change of the state, by setChecked as by the user, and
    // never for setting the state it already has.
    QObject::connect(box, &QCheckBox::toggled, [this] {
        if (OnClick) {
            Application->Guard([this] { OnClick(this); });
        }
    });
}

TCheckBox::~TCheckBox() {
    if (Widget() != nullptr) {
        QObject::disconnect(static_cast<QCheckBox*>(Widget()), &QCheckBox::toggled, nullptr,
                            nullptr);
    }
}

void TCheckBox::SetCaption(const std::string& caption) {
    auto* box = static_cast<QCheckBox*>(Widget());
    box->setText(QString::fromStdString(caption));
    // The dialog keys of the form handle accelerators; Qt's own would take Alt+letter first.
    box->setShortcut(QKeySequence());
}

bool TCheckBox::Checked() const {
    return static_cast<QCheckBox*>(Widget())->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
    static_cast<QCheckBox*>(Widget())->setChecked(checked);
}

TButton::TButton(TComponent* owner) : TControl(owner, new QPushButton) {
    auto* button = static_cast<QPushButton*>(Widget());
    // No button of the program is a default button; Enter on a focused one is the form's.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}

TButton::~TButton() {
    if (Widget() != nullptr) {
        QObject::disconnect(static_cast<QPushButton*>(Widget()), &QPushButton::clicked, nullptr,
                            nullptr);
    }
}

void TButton::SetCaption(const std::string& caption) {
    caption_ = caption;
    auto* button = static_cast<QPushButton*>(Widget());
    button->setText(QString::fromStdString(caption));
    // Qt would grab Alt+letter as a shortcut of its own, which cycles the focus between two
    // buttons with the same letter instead of clicking; the form's accelerator search does it.
    button->setShortcut(QKeySequence());
}

char TButton::Accelerator() const {
    for (std::size_t i = 0; i + 1 < caption_.size(); ++i) {
        if (caption_[i] != '&') {
            continue;
        }
        const char next = caption_[i + 1];
        if (next == '&') {
            ++i;
            continue;
        }
        return next >= 'A' && next <= 'Z' ? static_cast<char>(next - 'A' + 'a') : next;
    }
    return 0;
}

void TButton::Click() {
    if (OnClick) {
        Application->Guard([this] { OnClick(this); });
    }
}
