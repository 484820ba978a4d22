// The program's entry after the layer has connected to the display: the single-copy rule, the
// choice of mode from the command line, one main window, the event loop.
#pragma once

class TSaverFRM;
class TScrConfigFRM;

extern TSaverFRM* SaverFRM;
extern TScrConfigFRM* ScrConfigFRM;

// True when the first command-line word, upper-cased, is "/C".
bool ConfigurationModeRequested();

int KelvaroMain();
