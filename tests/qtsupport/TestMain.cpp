// The tests' entry: the application object exists for the whole run, as it does in the program.
#include "platform/Application.h"

#include <gtest/gtest.h>

#include <QByteArray>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
