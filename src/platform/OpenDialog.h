// Stands in for the class library's file-open dialog: a filter of named patterns, a modal run
// that tells whether the user chose a file, and the chosen file's full path. It keeps that name
// and opens with it the next time.
#pragma once

#include "platform/Classes.h"

#include <string>

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);

    // Pairs of a shown name and its patterns, all separated by "|": "bitmap|*.bmp". Patterns
    // match file names without regard to letter case.
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& filter) { filter_ = filter; }
    // The full path of the file last chosen, or empty.
    const std::string& FileName() const { return fileName_; }

    // Runs the dialog modally; true when the user chose a file, which FileName then holds.
    bool Execute();

private:
    std::string filter_;
    std::string fileName_;
};
