// The password book's timings for bench/run (not a test), run inside a
// private keyring session (keyring-session). One line each:
//   derive SECONDS                 one 310,000-iteration derivation on a worker thread (median)
//   candidates SECONDS             candidates() on an unlocked protected book of 1,000 records in the keyring
//   lookup SECONDS                 `secret-tool lookup` of the same item
//   stall NAME STALL_MS OP_SECONDS the longest gap of a 5 ms GUI-thread timer during an operation
// Usage: passwords_bench RUNS ARCHIVE_FOLDER
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "BookSupport.h"
#include "passwords/ReferencePasswordQueue.h"
#include "passwords/ReferencePasswords.h"
#include "passwords/SecretServiceStorage.h"
#include "passwords/widgets/ReferencePasswordSheet.h"
#include "passwords/widgets/ReferencePasswordsSettings.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

using namespace halvern;

namespace {

// Takes a copy to sort and needs at least one value. With an even count it gives the upper of the
// two middle ones: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Uses a monotonic clock, so a change of the system time does not disturb the result.
template <typename Body>
double seconds(Body body) {
    QElapsedTimer timer;
    timer.start();
    body();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Runs `start` on the GUI thread and processes events until `done`; the
// longest gap between two ticks of a 5 ms timer, in milliseconds.
std::pair<double, double> stall(const std::function<void()>& start, const std::function<bool()>& done) {
    // The first value returned is in milliseconds, the second, the whole duration, in seconds.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    // The default timer type may shift its timeouts to save wakeups, which would blur gaps this
    // small.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // last begins at 0, so the wait for the first tick counts too. Ticks at 5, 10 and 48 ms
        // give a longest gap of 38 ms; an idle thread shows about 5, not 0.
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    // The ticker already runs when start() is called, so a start() that blocks delays the next
    // tick and shows up as a gap. In the loop the ticker also wakes the event wait, so done() is
    // asked again every few milliseconds.
    const double took = seconds([&] {
        start();
        while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    });
    return {double(longest) / 1e6, took};
}

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform chosen in the environment; the line must come before
    // QApplication, which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // At least one run, as median() needs a value: "3" gives 3, while "0" or a word gives 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();

    // (1) One derivation on a worker thread.
    {
        const SecureBytes password = secureUtf8(book_test::kBookPassword);
        const QByteArray salt = book_test::vectorSalt();
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            BookCrypto::KeyBuffer key;
            // Starting and joining the thread are part of the time measured.
            times.push_back(seconds([&] {
                std::thread worker([&] {
                    BookCrypto::deriveKey(password, reinterpret_cast<const unsigned char*>(salt.constData()),
                                          std::size_t(salt.size()), ReferencePasswordVault::kIterations, key);
                });
                // The worker uses key, password and salt by reference, so it has to end before
                // they go.
                worker.join();
            }));
        }
        std::printf("derive %.4f\n", median(times));
    }

    // (2) Candidates on a protected book of 1,000 records in the keyring.
    {
        // The records are collected in a memory book first, so the keyring is written once and not
        // for each of the 1,000 records.
        book_test::Book memory;
        std::vector<ReferencePasswordRecord> records;
        for (int i = 0; i < 1000; ++i)
            memory.vault->upsert(
                ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("archive-%1.zip").arg(i),
                                        QStringLiteral("password-%1").arg(i), std::nullopt, 1000 + i));
        memory.vault->setProtection(std::nullopt, QStringLiteral("bench"));
        SecretServiceStorage storage(ReferencePasswords::service());
        // Copies the finished, protected bytes as they are; the vault below then reads them from
        // the keyring through a storage object of its own.
        storage.write(memory.storage->read().value());
        ReferencePasswordVault vault(std::make_shared<SecretServiceStorage>(ReferencePasswords::service()),
                                     ReferencePasswords::service(), false);
        // Unlocked outside the loop, so that the key derivation is not part of the candidates
        // timing.
        vault.unlock(QStringLiteral("bench"));
        std::vector<double> ours, reference;
        // One run more than asked for, as the first is thrown away: 5 runs make six passes and
        // five values.
        for (int i = 0; i < runs + 1; ++i) {
            const double a = seconds([&] {
                // A failed read could look like a very fast one, so the count is checked. The note
                // goes to stderr and leaves the result lines on stdout intact.
                if (vault.candidates(QStringLiteral("/tmp/a.zip"), true).size() != 5)
                    std::fprintf(stderr, "bad\n");
            });
            // Measured in turn with the call above, so both meet the same load. It includes the
            // start of the process.
            const double b = seconds([] {
                QProcess lookup;
                lookup.start(
                    QStringLiteral("secret-tool"),
                    {QStringLiteral("lookup"), QStringLiteral("service"), ReferencePasswords::service(),
                     QStringLiteral("account"), QStringLiteral("vault-v1")});
                lookup.waitForFinished();
            });
            if (i == 0) continue;  // warm-up
            ours.push_back(a);
            reference.push_back(b);
        }
        std::printf("candidates %.4f\nlookup %.4f\n", median(ours), median(reference));
    }

    // (3) The GUI thread while the book derives keys and while the model
    // opens a header-encrypted 7z whose password is the fifth candidate.
    {
        std::vector<double> unlockStall, unlockTime, changeStall, changeTime, openStall, openTime;
        // Every round needs a new book: the change below leaves it with the password "n1", and the
        // next unlock would fail with the old one.
        for (int i = 0; i < runs; ++i) {
            book_test::Book book(book_test::kProtected);
            ReferencePasswords::replaceVault(book.vault);
            ReferencePasswordsSettings page;
            page.show();
            // Work queued while the page was set up is finished first, so it does not count
            // towards the stall.
            ReferencePasswordQueue::shared().drain();
            // Filling in the sheet and confirming it belong to the measured start; the operation
            // is over once the page has no action left.
            auto [s1, t1] = stall(
                [&] {
                    page.start(ReferencePasswordsSettings::Action::unlock);
                    page.sheet()->fields()[0]->setText(book_test::kBookPassword);
                    page.finish(ReferencePasswordsSettings::Action::unlock);
                },
                [&] { return !page.action().has_value(); });
            unlockStall.push_back(s1);
            unlockTime.push_back(t1);
            // Runs on the book just unlocked. The fields take the current password and then the
            // new one twice.
            auto [s2, t2] = stall(
                [&] {
                    page.start(ReferencePasswordsSettings::Action::change);
                    page.sheet()->fields()[0]->setText(book_test::kBookPassword);
                    page.sheet()->fields()[1]->setText(QStringLiteral("n1"));
                    page.sheet()->fields()[2]->setText(QStringLiteral("n1"));
                    page.finish(ReferencePasswordsSettings::Action::change);
                },
                [&] { return !page.action().has_value(); });
            changeStall.push_back(s2);
            changeTime.push_back(t2);
            // Takes the book out of shared use before the page and the book are destroyed at the
            // end of the round.
            ReferencePasswords::replaceVault(nullptr);
        }
        // Five passwords in the book, the right one used longest ago.
        book_test::Book book;
        // The right password has the time 100 and the wrong ones 101 to 104, so with the latest
        // first it is tried last.
        for (int i = 0; i < 5; ++i)
            book.vault->upsert(ReferencePasswordRecord(
                QUuid::createUuid(), QStringLiteral("r%1").arg(i),
                i == 0 ? QStringLiteral("bench-secret") : QStringLiteral("wrong-%1").arg(i), std::nullopt,
                100 + i));
        ReferencePasswords::replaceVault(book.vault);
        ReferencePasswords::installInto(workspaceServices());
        // Set after installInto(), so that this handler is the one in place. It answers with no
        // password, so an archive the book cannot open ends the load instead of waiting for a
        // user.
        workspaceServices().askPassword = [](const QString&, bool) {
            return std::optional<PasswordAnswer>();
        };
        // The worker is expected in the folder of this program.
        ArchiveClient::setWorkerProgram(QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/TessivaArchiveWorker"));
        const QString archive = QDir(folder).filePath(QStringLiteral("fifth.7z"));
        for (int i = 0; i < runs; ++i) {
            // A new model for each run, so nothing kept from the last opening shortens this one.
            WorkspaceModel model;
            auto [s3, t3] = stall([&] { model.load(archive); }, [&] { return !model.busy(); });
            // busy() also ends when an opening fails, so only the archive's path tells whether the
            // time belongs to a real one.
            if (model.archive() != archive) std::fprintf(stderr, "the archive did not open\n");
            openStall.push_back(s3);
            openTime.push_back(t3);
            // Outside the timing, and before the model is destroyed.
            model.cleanUp();
        }
        std::printf("stall unlock %.1f %.4f\n", median(unlockStall), median(unlockTime));
        std::printf("stall change %.1f %.4f\n", median(changeStall), median(changeTime));
        std::printf("stall open %.1f %.4f\n", median(openStall), median(openTime));
        ReferencePasswords::replaceVault(nullptr);
    }
    // _Exit skips static destructors and leaves stdio buffers unwritten, so the results have to be
    // flushed first.
    std::fflush(stdout);
    std::_Exit(0);
}
