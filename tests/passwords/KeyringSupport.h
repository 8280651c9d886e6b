/*
 * Drives the keyring by running command-line tools as child processes and reading their text
 * output, so the tests see what other programs on the session bus would see. Nearly all of it goes
 * through run(), which blocks the calling thread until the tool ends or a time limit passes. A
 * typical course locks the login collection, checks the state over D-Bus and brings it back with a
 * restarted daemon. The helpers with ASSERT lines only leave themselves on failure, so a caller
 * that depends on them has to check for a fatal failure. A PromptWatch must exist before the calls
 * it should record.
 */
#pragma once
// Helpers of the tests that run in a private session with a real
// gnome-keyring-daemon (started by the keyring-session script).
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace keyring_test {

inline const QString kService = QStringLiteral("local.halvern.Orvane.reference-passwords.v1");

// status stays -1 when the tool did not start, ran out of time or crashed; in the first two cases
// out and err are empty too.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                   int timeoutMs = 20000) {
    QProcess process;
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForStarted(timeoutMs)) return result;
    process.write(input);
    // Gives the tool end-of-file on its input, without which one that reads to the end would wait
    // until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // The second wait collects the killed process, so that QProcess is not destroyed while it
        // still runs.
        process.kill();
        process.waitForFinished();
        return result;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Runs `body` on a thread of its own; a call that does not return within the
// time (a prompt that should not be there) ends the test program as failed.
template <typename Body>
auto timed(Body body, int seconds = 20) -> decltype(body()) {
    // The future of std::async waits in its destructor for the thread, so neither returning nor
    // throwing could get past a stuck body.
    auto future = std::async(std::launch::async, std::move(body));
    if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "a keyring call did not return in time";
        // _Exit writes out no stdio buffers; without this flush the failure message could be lost.
        std::fflush(nullptr);
        std::_Exit(3);
    }
    // Hands on the value, or rethrows here what body threw.
    return future.get();
}

// What `secret-tool search --all` shows of the book's items.
inline QString searchItems() {
    // Both streams are joined, standard output first, so a text is found whichever of them the
    // tool prints it to.
    const ToolRun r = run(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                          QStringLiteral("service"), kService});
    return QString::fromUtf8(r.out + r.err);
}

// Counts the lines that begin with "[/", the object path heading an item: two such lines give 2,
// and an empty search gives 0. The multiline option lets ^ match at each line.
inline int itemCount(const QString& search) {
    return int(
        search.count(QRegularExpression(QStringLiteral("^\\[/"), QRegularExpression::MultilineOption)));
}

inline ToolRun dbusSend(const QStringList& arguments) {
    return run(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.secrets")} +
                   arguments);
}

// ASSERT_EQ returns from the function it stands in, which is why this one is void.
inline void lockLogin() {
    const ToolRun r = dbusSend({QStringLiteral("/org/freedesktop/secrets"),
                                QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
}

// The reply prints the property as "boolean true"; false therefore also covers a call that failed.
inline bool loginLocked() {
    const ToolRun r = dbusSend({QStringLiteral("/org/freedesktop/secrets/collection/login"),
                                QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                QStringLiteral("string:org.freedesktop.Secret.Collection"),
                                QStringLiteral("string:Locked")});
    return r.out.contains("boolean true");
}

// Unlocking again without a prompt: the daemon this session started is
// stopped and started again with the login password on its input.
inline void restartUnlocked() {
    // The bus itself knows which process owns the secrets name, so the daemon is found without a
    // pid file.
    const ToolRun pid =
        run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
             QStringLiteral("string:org.freedesktop.secrets")});
    const auto match = QRegularExpression(QStringLiteral("uint32 (\\d+)")).match(QString::fromUtf8(pid.out));
    ASSERT_TRUE(match.hasMatch());
    const qint64 daemon = match.captured(1).toLongLong();
    // kill() gives 0 and negative numbers a wider meaning, and 1 is the init process; none of them
    // may reach the next line.
    ASSERT_GT(daemon, 1);
    run(QStringLiteral("kill"), {QString::number(daemon)});
    // Signal 0 delivers nothing and only tests that the process exists. At most 200 waits of 25
    // ms, about 5 seconds, let the old daemon go before the new one starts.
    for (int i = 0; i < 200 && ::kill(pid_t(daemon), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    run(QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")}, qgetenv("TESTPW"));
    // Polls for up to about 5 seconds, since the collection may open a little after the command
    // returns.
    for (int i = 0; i < 100 && loginLocked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Watches the session bus for anything that would show a keyring prompt.
class PromptWatch {
public:
    PromptWatch() {
        monitor_.start(
            QStringLiteral("dbus-monitor"),
            {QStringLiteral("--session"), QStringLiteral("interface='org.freedesktop.Secret.Prompt'"),
             QStringLiteral("type='method_call',member='Unlock'"),
             QStringLiteral("type='method_call',member='CreateCollection'"),
             QStringLiteral("type='method_call',interface='org.gnome.keyring.internal.Prompter'")});
        // This only proves that the process runs; the pause after it gives the monitor time to
        // connect and subscribe, as earlier calls would be missed.
        monitor_.waitForStarted();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The calls seen, once the monitor is stopped.
    QString stop() {
        // Lets the last calls reach the monitor and be printed before it is ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        monitor_.terminate();
        monitor_.waitForFinished(5000);
        const QString out = QString::fromUtf8(monitor_.readAllStandardOutput());
        QStringList calls;
        // Keeps the header line of each call and drops argument lines, signals and the monitor's
        // own setup calls. An empty result means that no watched call was seen.
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("method call")) &&
                !line.contains(QLatin1String("member=AddMatch")) &&
                !line.contains(QLatin1String("member=BecomeMonitor")))
                calls << line;
        return calls.join(QLatin1Char('\n'));
    }

private:
    QProcess monitor_;
};

}  // namespace keyring_test
