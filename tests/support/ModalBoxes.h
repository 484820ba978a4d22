// Answers the message boxes that a test provokes: while it lives, every modal message box that
// opens is recorded (caption, text, icon) and closed with the button whose text is given.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct SeenBox {
    std::string Caption;
    std::string Text; // line breaks as "\n"
    int Icon = 0;     // QMessageBox::Icon
    std::vector<std::string> Buttons;
};

class ModalBoxes {
public:
    // answer: the text of the button to click ("&OK", "&Yes", "&No", "OK"); empty clicks the
    // first button.
    explicit ModalBoxes(std::string answer = {});
    ~ModalBoxes();
    ModalBoxes(const ModalBoxes&) = delete;
    ModalBoxes& operator=(const ModalBoxes&) = delete;

    void SetAnswer(const std::string& answer);
    const std::vector<SeenBox>& Seen() const;

    struct Private;

private:
    std::unique_ptr<Private> impl_;
};
