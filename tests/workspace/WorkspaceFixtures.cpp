/*
 * Builds archives for the workspace tests and stands in for the parts of the window the model
 * talks to. The scripted services work by swapping the callbacks in the one object that
 * halvern::workspaceServices() returns, so the model reaches them with no wiring of its own. Each
 * callback holds a pointer to the ScriptedServices that set it, which therefore has to outlive
 * every call; its destructor assigns the saved copy back.
 */
#include "WorkspaceFixtures.h"

#include <QDir>
#include <QFile>

namespace fixtures {

QString realWorker() { return binPath(QStringLiteral("TessivaArchiveWorker")); }
QString testWorker() { return binPath(QStringLiteral("WorkspaceTestWorker")); }

QString makeZip(const QString& folder, const QString& name, const Members& members, const QString& password,
                bool withBsdtar) {
    const QString made = qttest::makeArchive(
        folder, name, members,
        {.password = password,
         .onlyNamedMembers = true,
         .bsdtar = withBsdtar,
         .sevenZipType = name.endsWith(QLatin1String(".7z")) ? QStringLiteral("7z") : QStringLiteral("zip")});
    // Only an expectation, so a failed make marks the test as failed but the path is still
    // returned and the caller runs on.
    EXPECT_FALSE(made.isEmpty()) << "making " << name.toStdString();
    return QDir(folder).filePath(name);
}

void RecordingController::scheduleProgress(const QString& title, const QUuid&) { scheduled << title; }

void RecordingController::updateProgress(const QString& detail, int64_t, int64_t, const QUuid&) {
    details << detail;
}

ScriptedServices::ScriptedServices() : saved_(halvern::workspaceServices()) {
    auto& services = halvern::workspaceServices();
    services.askPassword = [this](const QString&, bool retry) -> std::optional<halvern::PasswordAnswer> {
        // Recorded before the answers are looked at, so a prompt that finds none left still
        // counts. With one answer scripted, the first prompt gets it and the second gets nullopt.
        promptRetries.push_back(retry);
        if (nextAnswer_ >= answers.size()) return std::nullopt;
        return answers[nextAnswer_++];
    };
    services.passwordCandidates = [this](const QString&) { return candidates; };
    services.passwordDidUse = [this](const QString& password, const QString&, bool save) {
        used.emplace_back(password, save);
    };
    services.notifyError = [this](const QString& title, const QString& message) {
        errors.emplace_back(title, message);
    };
    services.askPendingChanges = [](const QString&) { return 1001; };
}

ScriptedServices::~ScriptedServices() { halvern::workspaceServices() = saved_; }

}  // namespace fixtures

namespace fixtures {

namespace {
// Low byte first, as ZIP wants: 0x04034b50 goes out as 50 4b 03 04, the "PK" signature.
void put16(QByteArray& out, uint16_t v) {
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}
void put32(QByteArray& out, uint32_t v) {
    put16(out, uint16_t(v & 0xffff));
    put16(out, uint16_t(v >> 16));
}
}  // namespace

QString writeSyntheticZip(const QString& folder, const QString& name, int count) {
    QByteArray data, central;
    // DOS date: years since 1980 from bit 9, month from bit 5, then the day; 40, 1 and 1 give
    // 0x5021, 1 January 2020.
    const uint16_t time = 0, date = uint16_t(((2020 - 1980) << 9) | (1 << 5) | 1);
    for (int i = 0; i < count; ++i) {
        // Entry 1234 becomes dir002/file001234.txt.
        const QByteArray path = QStringLiteral("dir%1/file%2.txt")
                                    .arg(i / 500, 3, 10, QChar('0'))
                                    .arg(i, 6, 10, QChar('0'))
                                    .toUtf8();
        // Taken before the local header is appended, since the central entry must point at that
        // header's first byte.
        const uint32_t offset = uint32_t(data.size());
        put32(data, 0x04034b50);
        put16(data, 20), put16(data, 0), put16(data, 0), put16(data, time), put16(data, date);
        // CRC and both sizes; zero is right for all three because the files are empty.
        put32(data, 0), put32(data, 0), put32(data, 0);
        put16(data, uint16_t(path.size())), put16(data, 0);
        data.append(path);
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0);
        put16(central, time), put16(central, date);
        put32(central, 0), put32(central, 0), put32(central, 0);
        put16(central, uint16_t(path.size())), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
        central.append(path);
    }
    const uint32_t centralOffset = uint32_t(data.size());
    data.append(central);
    put32(data, 0x06054b50);
    // The counts are 16-bit fields: 65,536 entries would be written as 0.
    put16(data, 0), put16(data, 0), put16(data, uint16_t(count)), put16(data, uint16_t(count));
    put32(data, uint32_t(central.size())), put32(data, centralOffset), put16(data, 0);
    const QString target = QDir(folder).filePath(name);
    QFile file(target);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return target;
}

}  // namespace fixtures
