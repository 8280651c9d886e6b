// Makes the Java tests' JARs and classes (javac and jar, the same fixture code as those
// tests) for the seed corpus of the Java targets, and prints the folder that holds them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>

#include "JavaFixtures.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const java_fixtures::Fixtures& made = java_fixtures::fixtures();
    if (::testing::Test::HasFailure()) return 1;
    std::printf("%s\n", made.root.toLocal8Bit().constData());
    return 0;
}
