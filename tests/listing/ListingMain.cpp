// The listing tests run the reader in-process, so they set up the process as the worker
// does: a UTF-8 locale (libarchive hands out UTF-8 names only under one) and a fixed TZ.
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
