/*
 * Hands the command line and KelvaroMain to RunProgram and returns its result.
 */
#include "platform/Application.h"
#include "startup/Startup.h"

int main(int argc, char** argv) {
    return RunProgram(argc, argv, KelvaroMain);
}
