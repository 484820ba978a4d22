/*
 * One message handler stays installed for the rest of the run, and the connecting flag switches
 * it: while set, ordinary messages are dropped and a fatal one ends the process; afterwards
 * everything goes to the handler that was installed before.
 */
#include "platform/qt/DisplayConnection.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QtMessageHandler qtHandler = nullptr;
bool connecting = false;
std::string programName;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (connecting) {
        if (type == QtFatalMsg) {
            const char* display = std::getenv("DISPLAY");
            std::fprintf(stderr, "%s: cannot connect to the display%s%s%s\n", programName.c_str(),
                         display ? " \"" : "", display ? display : "", display ? "\"" : "");
            // _Exit runs no destructors or exit handlers and need not flush streams, hence the
            // flush first.
            std::fflush(stderr);
            std::_Exit(1);
        }
        return;
    }
    if (qtHandler != nullptr) {
        qtHandler(type, context, text);
    }
}

} // namespace

void ConnectToDisplay(const std::string& program, const std::function<void()>& create) {
    programName = program;
    qtHandler = qInstallMessageHandler(messageHandler);
    connecting = true;
    create();
    connecting = false;
}
