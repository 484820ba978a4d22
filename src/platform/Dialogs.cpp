/*
 * Builds each message box on the stack, runs it modally and, for the question, turns the clicked
 * button into a result code.
 */
#include "platform/Dialogs.h"

#include "platform/System.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QString boxText(const std::string& text) {
    // The text uses "\r" as its line break, which becomes "\n" for Qt.
    return QString::fromStdString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

void ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(ExtractFileName(ProgramFullPath())),
                    boxText(text), QMessageBox::NoButton);
    box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.exec();
}

int MessageDlgYesNo(const std::string& text, TMsgDlgType type) {
    (void)type; // the warning type is the only one the program asks for
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), boxText(text),
                    QMessageBox::NoButton);
    QAbstractButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.exec();
    // Only Yes is compared, so any other way out of the box, Escape included, counts as mrNo.
    return box.clickedButton() == yes ? mrYes : mrNo;
}
