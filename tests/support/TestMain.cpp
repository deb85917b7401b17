#include <gtest/gtest.h>
#include <windows.h>

int main(int argc, char** argv) {
    // Test output goes through pipes; keep it unbuffered so a hang shows where it stopped.
    setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
