/*
 * Each step is an ASSERT that returns at once on failure, so a later step runs only after the
 * earlier one has shown on the X server.
 */
#include "OpenDialog.h"

#include "ProgramDir.h"
#include "XServer.h"
#include "support/Captions.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace e2e {

void openDialog(XServer& server, ProgramDir& dir, std::unique_ptr<Process>& run,
                std::optional<Window>& dialog) {
    run = dir.start(server, {.args = {"/C"}});
    dialog = server.waitForWindow(DialogCaption);
    ASSERT_TRUE(dialog) << "no dialog; stderr: " << run->standardError();
    std::optional<Window> about = server.waitForWindow(AboutCaption);
    ASSERT_TRUE(about) << "no about message";
    ASSERT_TRUE(server.waitForFocus(*about));
    // The key goes to whatever holds the keyboard, hence the wait for focus first.
    server.tapKey(XK_Return);
    ASSERT_TRUE(server.waitForWindowGone(AboutCaption));
    ASSERT_TRUE(server.waitForFocus(*dialog));
}

} // namespace e2e
