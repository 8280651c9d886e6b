#pragma once
// Helpers of the app-side creation tests: paths as the app's text, work run off the GUI
// thread as a cancellable task, tool checks of what was made.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/DetachedTask.h"
#include "protocol/ArchiveIPCError.h"
#include "support/RunProgram.h"

namespace creationtest {

namespace fs = std::filesystem;

inline QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Runs work on its own thread as a detached task and waits, keeping the event loop turning;
// returns the exception it threw, if any.
inline std::exception_ptr inTask(std::function<void()> work,
                                 std::shared_ptr<halvern::TaskHandle>* handle = nullptr) {
    auto failure = std::make_shared<std::exception_ptr>();
    auto task = halvern::detachTask([work, failure] {
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    });
    if (handle) *handle = task;
    while (!task->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    task->wait();
    return *failure;
}

inline std::string messageOf(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const tessiva::ArchiveIPCError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return {};
}

// Turns the event loop until done() or the time is up.
inline bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void expectSevenTests(const fs::path& archive, const std::string& password = {}) {
    std::vector<std::string> argv = {"7zz", "t", archive.string()};
    if (!password.empty())
        argv.push_back("-p" + password);
    else
        argv.push_back("-p");
    const auto run = testsupport::runProgram(argv, {.mergeErrors = true});
    EXPECT_EQ(run.status, 0) << run.out;
}

inline void expectTarLists(const fs::path& archive, const std::string& member) {
    const auto run = testsupport::runProgram({"bsdtar", "-tf", archive.string()}, {.mergeErrors = true});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(member), std::string::npos) << run.out;
}

}  // namespace creationtest
