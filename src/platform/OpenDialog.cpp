#include "platform/OpenDialog.h"

#include "platform/Exceptions.h"
#include "platform/Form.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

namespace {

// "name|patterns|name|patterns" as Qt's name filters, "name (patterns)". Several patterns of
// one entry are separated by ";" in the class library and by blanks in Qt.
QStringList nameFiltersOf(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    if (parts.size() % 2 != 0) {
        throw Exception("A file filter needs a pattern for every name: " + filter);
    }
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

} // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
    auto* form = dynamic_cast<TForm*>(Owner());
    QFileDialog dialog(form != nullptr ? form->Widget() : nullptr);
    // Qt's own dialog, not the desktop's: it behaves the same on every system.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The entries show by name alone, as "bitmap", not "bitmap (*.bmp)".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // No check that the file exists: the class library's dialog lets a name be typed freely.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Without QDir::CaseSensitive the patterns match whatever the letter case.
    dialog.setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
    if (!filter_.empty()) {
        dialog.setNameFilters(nameFiltersOf(filter_));
    }
    if (!fileName_.empty()) {
        dialog.selectFile(QString::fromStdString(fileName_));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    fileName_ = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    return true;
}
