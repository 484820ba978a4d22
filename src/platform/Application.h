// Stands in for the class library's application object: title, form creation, the run loop,
// the message filter slot, processing of pending messages, termination and the standard error
// report. Only what the program calls is here.
#pragma once

#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Screen.h"
#include "platform/Types.h"

#include <memory>
#include <string>

class TForm;
struct TIconImage;

// A method reference for the message filter slot: the object and the method it runs on, or
// neither. Kept as two plain parts so that clearing it and calling it cost next to nothing.
struct TMessageEvent {
    TObject* Data = nullptr;
    void (*Code)(TObject* data, TMsg& message, bool& handled) = nullptr;

    explicit operator bool() const { return Code != nullptr; }
    void operator()(TMsg& message, bool& handled) const { Code(Data, message, handled); }
};

template <class T, void (T::*Handler)(TMsg&, bool&)> TMessageEvent MessageMethod(T* object) {
    TMessageEvent event;
    event.Data = object;
    event.Code = [](TObject* data, TMsg& message, bool& handled) {
        (static_cast<T*>(data)->*Handler)(message, handled);
    };
    return event;
}

class TApplication : public TComponent {
public:
    // Connects to the display. Throws Exception when no display can be reached.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    std::string Title() const { return title_; }
    void SetTitle(const std::string& title);

    // Creates a form owned by the application, stores it in reference, and makes it the main
    // window when there is none yet. A form that asks to close while it is being created as
    // the main window terminates the application.
    template <class T> void CreateForm(T*& reference) {
        creatingMainForm_ = mainForm_ == nullptr;
        T* form = new T(this);
        reference = form;
        form->AfterConstruction();
        if (mainForm_ == nullptr) {
            mainForm_ = form;
        }
        creatingMainForm_ = false;
    }

    // The icon of every window of the program, which the class library takes from the module's
    // MAINICON by itself.
    void SetIcon(const TIconImage& icon);

    TForm* MainForm() const { return mainForm_; }
    bool CreatingMainForm() const { return creatingMainForm_; }

    // Shows the main window and dispatches messages until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Dispatches every message that waits in the queue, then returns.
    void ProcessMessages();

    // The standard error report: the message with "." added, a stop icon, the title as caption.
    void ShowException(const std::exception& error);
    // Runs an event handler and reports what escapes it, as the class library does for every
    // event it fires.
    template <class F> void Guard(F&& handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    }

    // The message filter slot.
    TMessageEvent OnMessage;

    // The form that last received the focus; modal windows of the program record and restore it.
    TForm* ActiveForm() const { return activeForm_; }
    void SetActiveForm(TForm* form) { activeForm_ = form; }

    // Ends the program as if its main window had been closed when one of the usual termination
    // signals arrives (SIGTERM, SIGINT, SIGHUP).
    void HandleTerminationSignals();

    // A screen locker that shows the saver names the window to draw in by XSCREENSAVER_WINDOW.
    // Takes that window for the forms created from now on, which then have no window of their
    // own and whose screen it is; false when the variable is not set. Throws ELockerWindow when
    // it names no window that the program can draw into.
    bool OpenLockerWindow();

private:
    struct Private;
    std::unique_ptr<Private> impl_;
    std::string title_;
    TForm* mainForm_ = nullptr;
    TForm* activeForm_ = nullptr;
    bool creatingMainForm_ = false;
    bool terminated_ = false;
};

extern TApplication* Application;

// The program's outermost frame: connects to the display (one clear line on standard error and
// exit code 1 when there is none, and the same for a locker's window that cannot be used), runs
// body, reports an exception that escapes it in a message
// box and returns 1, and takes the application down in order.
int RunProgram(int argc, char** argv, int (*body)());
