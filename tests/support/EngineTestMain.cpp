// The main of test programs that run the engine in-process: the process is set up as the
// worker sets itself up, with a UTF-8 locale (libarchive gives UTF-8 names only under one),
// a fixed TZ and no SIGPIPE.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 1);
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
