// The browsers' thumbnail cache with the real worker on archives the tests
// make: what is kept and under which listing, text cards, a wrong password,
// cancelled requests, at most two extractions at a time, the cost limit and
// the emptying under memory pressure.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdlib>

#include "platform/TemporaryBase.h"
#include "previews/PreviewCache.h"
#include "support/qt/EventLoop.h"
#include "support/qt/TestArchives.h"

namespace halvern {
namespace {

// Encodes a picture of one colour in memory. A single colour survives scaling, so a test can
// compare a pixel of the thumbnail with the colour given here.
QByteArray png(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Bytes that do not compress and are the same on each run, thanks to the fixed seed. Whole 32-bit
// words are filled, so the length must be a multiple of 4, or the last bytes stay uninitialised;
// 60 << 20 gives 15'728'640 words.
QByteArray noise(int bytes) {
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator gen(7);
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), bytes / 4);
    return out;
}

// Lists the scratch folders under the temporary base, hidden ones included. An empty list means
// that every extraction has cleaned up after itself.
QStringList scratchLeft() {
    return QDir(temporaryBase()).entryList({QStringLiteral("Nubrak-Workspace-*")}, QDir::Dirs | QDir::Hidden);
}

// Gives each test an archive of pictures and texts and one listing identity. The tests make their
// own PreviewCache, so counters and kept images start from nothing.
class ThumbnailCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        qttest::Members members = {{"photo.png", png(440, 220, 0xff3366cc)},
                                   {"notes.txt", "one\ntwo\nthree"},
                                   {"empty.txt", QByteArray()},
                                   {"blob.txt", QByteArray("\x89PNG\r\n\x1a\n", 8)}};
        // Each picture gets a colour of its own. The largest value, 49 * 5000 = 245'000, fits in
        // the lower 24 bits, so the alpha byte stays 0xff.
        for (int i = 0; i < 50; ++i)
            members.push_back({QStringLiteral("many/p%1.png").arg(i), png(32, 32, 0xff000000u | (i * 5000))});
        archive = qttest::makeArchive(work.path(), QStringLiteral("pictures.zip"), members);
        ASSERT_FALSE(archive.isEmpty());
    }

    // The answer of one request, waited for on the GUI thread.
    QImage ask(PreviewCache& cache, const QString& path, const QUuid& generation,
               const std::optional<QString>& password = std::nullopt) {
        // Turns the asynchronous request into a plain call: the callback stores the image and
        // raises the flag that the wait looks at. It reads the fixture's archive, so a test can
        // point that at another file first.
        bool done = false;
        QImage answer;
        cache.image(archive, path, password, generation, [&](const QImage& image) {
            answer = image;
            done = true;
        });
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the caller gets a null image.
        EXPECT_TRUE(qttest::waitFor([&] { return done; }));
        return answer;
    }

    QTemporaryDir work;
    QString archive;
    const QUuid generation = QUuid::createUuid();
};

// Asks for the same picture three times: the first extracts, the second is answered from memory,
// and the third, under a new listing identity, extracts again.
TEST_F(ThumbnailCache, KeptPerListingAndReturnedWithoutTheWorker) {
    PreviewCache cache;
    const QImage first = ask(cache, QStringLiteral("photo.png"), generation);
    ASSERT_FALSE(first.isNull());
    // The 440 x 220 picture is halved to 220 wide and keeps its shape. At 4 bytes a pixel it costs
    // 220 * 110 * 4 = 96'800.
    EXPECT_EQ(first.size(), QSize(220, 110));
    EXPECT_EQ(cache.extractions(), 1);
    EXPECT_EQ(cache.totalCost(), 220 * 110 * 4);
    const QImage again = ask(cache, QStringLiteral("photo.png"), generation);
    EXPECT_EQ(again, first);
    EXPECT_EQ(cache.extractions(), 1) << "the second answer came from memory";
    ASSERT_TRUE(cache.cached(generation, QStringLiteral("photo.png")));
    // The key is the listing's identity in capitals without braces, a slash, and the member's
    // path, so equal paths in different listings never meet.
    EXPECT_EQ(PreviewCache::key(generation, QStringLiteral("a/b.png")),
              generation.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("/a/b.png"));
    // A new listing extracts again.
    const QImage renewed = ask(cache, QStringLiteral("photo.png"), QUuid::createUuid());
    EXPECT_FALSE(renewed.isNull());
    EXPECT_EQ(cache.extractions(), 2);
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// Covers the answers for text and for a member that is not there. A card's height follows its
// lines: one line gives 44 and three give 58, so each further line adds 7.
TEST_F(ThumbnailCache, TextMembersGiveCardsAndUndecodableOnesNothing) {
    PreviewCache cache;
    const QImage card = ask(cache, QStringLiteral("notes.txt"), generation);
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(card.deviceIndependentSize(), QSizeF(120, 58));
    // 27'840 bytes: a card is charged by its width and height at 4 bytes a pixel, as a picture is.
    EXPECT_EQ(PreviewCache::costOf(card), 120 * 58 * 4);
    const QImage empty = ask(cache, QStringLiteral("empty.txt"), generation);
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(empty.deviceIndependentSize(), QSizeF(120, 44)) << "an empty text is a one-line card";
    // A text name with picture bytes is still a text: a card of what decodes.
    EXPECT_FALSE(ask(cache, QStringLiteral("blob.txt"), generation).isNull());
    // A member the archive lacks still gets an answer, a null image; without one, ask() would run
    // into its timeout.
    EXPECT_TRUE(ask(cache, QStringLiteral("missing.png"), generation).isNull());
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// Asks for a locked member with a wrong password, with none and with the right one, all under the
// same listing identity.
TEST_F(ThumbnailCache, AWrongPasswordGivesNothingAndLeavesNoScratch) {
    const QString locked = qttest::makeArchive(work.path(), QStringLiteral("locked.7z"),
                                               {{"photo.png", png(64, 64, 0xff00ff00)}},
                                               qttest::ArchiveRecipe{QStringLiteral("secret")});
    ASSERT_FALSE(locked.isEmpty());
    // ask() reads this field, so the requests below go to the locked archive.
    archive = locked;
    PreviewCache cache;
    EXPECT_TRUE(ask(cache, QStringLiteral("photo.png"), generation, QStringLiteral("wrong")).isNull());
    EXPECT_TRUE(ask(cache, QStringLiteral("photo.png"), generation).isNull());
    EXPECT_EQ(cache.count(), 0) << "nothing remembered of a failure";
    EXPECT_TRUE(scratchLeft().isEmpty());
    // Same key as the two failures above. Had a failure been kept, this request would be answered
    // with it and never reach the worker.
    EXPECT_FALSE(ask(cache, QStringLiteral("photo.png"), generation, QStringLiteral("secret")).isNull());
}

// Cancels one request while it is queued and one while it is extracted, and lets the third finish.
// Each of the three must be answered exactly once.
TEST_F(ThumbnailCache, CancelledRequestsAnswerNothingOnceAndCleanUp) {
    // Two large members keep both threads busy while a third waits.
    const QString slow = qttest::makeArchive(
        work.path(), QStringLiteral("slow.zip"),
        {{"a.png", noise(60 << 20)}, {"b.png", noise(60 << 20)}, {"c.png", png(16, 16, 0xff112233)}},
        qttest::ArchiveRecipe{QString(), {QStringLiteral("-mx=0")}});
    ASSERT_FALSE(slow.isEmpty());
    PreviewCache cache;
    int answers[3] = {0, 0, 0};
    QImage last[3];
    // Holds the tickets so that the requests can be cancelled after the loop.
    std::vector<std::shared_ptr<PreviewTicket>> tickets;
    int i = 0;
    for (const char* path : {"a.png", "b.png", "c.png"}) {
        // The index is captured by value because the loop moves on before the answers come; the
        // arrays are captured by reference to collect them.
        tickets.push_back(cache.image(slow, QString::fromLatin1(path), std::nullopt, generation,
                                      [&answers, &last, i](const QImage& image) {
                                          ++answers[i];
                                          last[i] = image;
                                      }));
        ++i;
    }
    tickets[2]->cancel();  // still queued behind the two large ones
    // Both large members must have started before the first is cancelled, or it would be another
    // cancellation in the queue.
    ASSERT_TRUE(qttest::waitFor([&] { return cache.extractions() == 2; }));
    tickets[0]->cancel();  // during its extraction
    ASSERT_TRUE(qttest::waitFor([&] { return answers[0] && answers[1] && answers[2]; }));
    // Time for a second, wrong answer to arrive, since the wait above ends as soon as each request
    // has one.
    qttest::spin(200);
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 1);
    EXPECT_EQ(answers[2], 1);
    EXPECT_TRUE(last[0].isNull()) << "cancelled during the extraction";
    EXPECT_TRUE(last[2].isNull()) << "cancelled while queued";
    // Three requests but two extractions: a cancelled request in the queue is answered without
    // costing a worker.
    EXPECT_EQ(cache.extractions(), 2) << "the queued one never started the worker";
    EXPECT_FALSE(cache.cached(generation, QStringLiteral("a.png")));
    EXPECT_TRUE(scratchLeft().isEmpty());
}

TEST_F(ThumbnailCache, ACancelledThumbnailStopsItsWorkerAndTheOthersStayByteCorrect) {
    // A member that takes the worker a while (a gigabyte of zeros, a megabyte packed) beside
    // a photo: cancelling the first while it is made ends its worker, the photo still comes.
    const QString big = QDir(work.path()).filePath(QStringLiteral("zeros.zip"));
    // The first command packs 1'073'741'824 zero bytes, read from standard input under the name
    // zeros.txt; the second adds the photo to the same archive.
    const QString shell = QStringLiteral(
                              "head -c 1073741824 /dev/zero | 7zz a -tzip -mx=1 -bd -sizeros.txt '%1' "
                              ">/dev/null && 7zz a -tzip -bd '%1' '%2' >/dev/null")
                              .arg(big, QDir(work.path()).filePath(QStringLiteral("photo.png")));
    {
        // The scope closes the file, so its bytes are on disk before the shell command packs it.
        QFile photo(QDir(work.path()).filePath(QStringLiteral("photo.png")));
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write(png(300, 150, 0xff44aa22));
    }
    ASSERT_EQ(std::system(shell.toLocal8Bit().constData()), 0);
    PreviewCache cache;
    bool cancelledAnswered = false;
    QImage cancelledAnswer;
    const auto ticket =
        cache.image(big, QStringLiteral("zeros.txt"), std::nullopt, generation, [&](const QImage& image) {
            cancelledAnswered = true;
            cancelledAnswer = image;
        });
    // Waits until the extraction has begun, so that the cancellation meets a running worker and
    // not a queued request.
    ASSERT_TRUE(qttest::waitFor([&] { return cache.extractions() == 1; }));
    ticket->cancel();
    ASSERT_TRUE(qttest::waitFor([&] { return cancelledAnswered; }));
    EXPECT_TRUE(cancelledAnswer.isNull());
    EXPECT_EQ(cache.stopped(), 1) << "the worker was ended, not waited for";
    EXPECT_TRUE(scratchLeft().isEmpty());

    archive = big;
    const QImage photo = ask(cache, QStringLiteral("photo.png"), generation);
    // 300 x 150 scaled to a width of 220 gives a height of 110.
    ASSERT_EQ(photo.size(), QSize(220, 110));
    // The middle pixel still has the exact colour the photo was filled with, so stopping the other
    // worker did no harm to this one's data.
    EXPECT_EQ(photo.pixel(110, 55), 0xff44aa22u) << "the member's bytes came through whole";
    // Still 1 from the cancelled request: an extraction that runs to its end does not count as
    // stopped.
    EXPECT_EQ(cache.stopped(), 1);
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// Sends fifty requests before the event loop runs again. Their paths all differ, so none can be
// answered from memory and the extractions must come to fifty.
TEST_F(ThumbnailCache, FiftyAtOnceNeverRunMoreThanTwoWorkers) {
    PreviewCache cache;
    int answered = 0, pictures = 0;
    for (int i = 0; i < 50; ++i)
        cache.image(archive, QStringLiteral("many/p%1.png").arg(i), std::nullopt, generation,
                    [&](const QImage& image) {
                        ++answered;
                        if (!image.isNull()) ++pictures;
                    });
    ASSERT_TRUE(qttest::waitFor([&] { return answered == 50; }, 120000));
    EXPECT_EQ(pictures, 50);
    EXPECT_EQ(cache.extractions(), 50);
    // Equality checks both sides: never more than two at a time, and two really did run side by
    // side.
    EXPECT_EQ(cache.maxRunning(), 2);
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// Fills the cache past its limit with images of equal cost, so the number that fits can be
// calculated exactly.
TEST_F(ThumbnailCache, TheCostLimitHoldsAndMemoryPressureEmptiesIt) {
    PreviewCache cache;
    // Replaces the extraction, so the made-up member names need not exist in the archive. Each
    // image costs 220 * 220 * 4 = 193'600 bytes, and 400 of them 77'440'000.
    cache.setMaker([](const QString&, const QString&, const std::optional<QString>&) {
        QImage image(220, 220, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    });
    int answered = 0;
    for (int i = 0; i < 400; ++i)
        cache.image(archive, QStringLiteral("x%1.png").arg(i), std::nullopt, generation,
                    [&](const QImage&) { ++answered; });
    ASSERT_TRUE(qttest::waitFor([&] { return answered == 400; }));
    EXPECT_LE(cache.totalCost(), PreviewCache::costLimit);
    // The limit divided by the cost of one image, rounded down: the cache fills up as far as whole
    // images fit and evicts no more than it must.
    EXPECT_EQ(cache.count(), int(PreviewCache::costLimit / (220 * 220 * 4)));
    EXPECT_TRUE(cache.cached(generation, QStringLiteral("x399.png"))) << "the newest stay";
    EXPECT_FALSE(cache.cached(generation, QStringLiteral("x0.png")));
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
}

}  // namespace
}  // namespace halvern
