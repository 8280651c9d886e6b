// The decoding of extracted members on files the tests write: which types are
// previewed, the text rules (marks, encodings, the bounded read, whole
// characters), pictures at their bound with their orientation applied, PDF
// first pages, a decompression bomb, and the sizes of the text cards.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <system_error>

#include "previews/ArchiveMemberPreview.h"
#include "support/qt/ToolRuns.h"

namespace halvern {
namespace {

namespace amp = ArchiveMemberPreview;

// Tests put files into one temporary directory and then decode them by name, so the name given to
// write() and to decodeName() has to be the same.
class MemberDecoding : public ::testing::Test {
protected:
    // The file is flushed and closed when out goes out of scope, before the caller can decode it.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // The type is chosen from the name alone, before the file is opened, so the suffix decides
    // which decoder meets the bytes.
    amp::Result decodeName(const QString& name, int pixels = 220) {
        const std::optional<QMimeType> type = memberType(name);
        EXPECT_TRUE(type.has_value()) << name.toStdString();
        return amp::decode(dir.filePath(name), *type, pixels);
    }
    QTemporaryDir dir;
};

TEST_F(MemberDecoding, SupportTableFollowsTheMimeDatabase) {
    struct Case {
        const char* name;
        bool supported;
        bool text;
    };
    // photo.JPG checks that the case of a suffix does not matter. The last row shows that a name
    // can look like text and still not be previewed.
    const Case cases[] = {
        {"data.json", true, true},    {"layout.xml", true, true},  {"main.cpp", true, true},
        {"Makefile", true, true},     {"notes.txt", true, true},   {"drawing.svg", true, true},
        {"photo.png", true, false},   {"doc.pdf", true, false},    {"photo.JPG", true, false},
        {"bundle.zip", false, false}, {"thing.qqq", false, false}, {"app.properties", false, false},
    };
    for (const Case& c : cases) {
        // A name may have no type at all or a type that is not supported; both count as
        // unsupported. The text column is compared only where a type exists.
        const std::optional<QMimeType> type = memberType(QString::fromLatin1(c.name));
        const bool supported = type && amp::supports(*type);
        EXPECT_EQ(supported, c.supported) << c.name << " " << (type ? type->name().toStdString() : "none");
        if (type) {
            EXPECT_EQ(amp::isText(*type), c.text) << c.name;
        }
    }
    // An SVG is text on this database, yet decodes as the picture it is.
    write(QStringLiteral("drawing.svg"),
          "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'><rect width='400' height='200' "
          "fill='red'/></svg>");
    const amp::Result svg = decodeName(QStringLiteral("drawing.svg"));
    ASSERT_TRUE(svg.image.has_value());
    EXPECT_FALSE(svg.excerpt.has_value());
    // 400 x 200 fitted into 220 pixels: the width becomes 220 and the height 200 x 220 / 400 =
    // 110.
    EXPECT_EQ(svg.image->size(), QSize(220, 110));
}

// Writes the byte order mark and then two bytes for each code unit, so é (U+00E9) becomes E9 00 in
// little-endian order. A surrogate pair is simply two units in a row, which lets the cases place a
// pair at an exact byte.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

// Counts what a reader sees as one character. The finder starts at 0 and each step passes one
// cluster, until it returns -1; an empty text therefore counts 0.
int graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() >= 0) ++n;
    return n;
}

TEST_F(MemberDecoding, TextExcerpts) {
    // Four emoji held together by three joiners: 25 bytes in UTF-8 and 11 UTF-16 units, yet one
    // visible character. 600 of them take 15,000 bytes and fit into the bounded read, so all 600
    // are expected.
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91"
        "\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // a thumb with a skin tone
    // The read of 16,384 bytes ends after the first of the three bytes. That torn tail must not
    // make the excerpt fail.
    QByteArray acrossCut(16'383, 'a');
    acrossCut.append("\xE4\xB8\xAD tail");  // a three-byte character across byte 16,384
    // UTF-16: a pair whose high half is the last unit of the bounded read.
    QString pairAcross = QString(16'382 / 2 - 1, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x98\x80") +
                         QStringLiteral("after");
    // Unlike a pair torn by the end of the read, this high half stands inside the text, so the
    // data is malformed and the excerpt is empty.
    QByteArray lonePairInside = utf16(QStringLiteral("ab"), false);
    lonePairInside.append("\x3D\xD8", 2);  // a high surrogate ...
    // The length is given because the literal contains a zero byte, which would otherwise end it.
    lonePairInside.append("c\0", 2);       // ... followed by no low one
    struct Case {
        const char* label;
        QByteArray bytes;
        QString expected;  // null: only the checks below
        int characters;    // -1: not counted
    };
    // The limit of 900 counts visible characters, not units: 900 thumbs are 3,600 units. In the
    // pair case the mark takes 2 bytes and the 8,190 letters 16,380, so the high half fills bytes
    // 16,383 and 16,384 and its low half is never read.
    const std::vector<Case> cases = {
        {"UTF-8 mark dropped", QByteArray("\xEF\xBB\xBFhello"), QStringLiteral("hello"), -1},
        {"UTF-16 little-endian", utf16(QStringLiteral("héllo"), false), QStringLiteral("héllo"), -1},
        {"UTF-16 big-endian", utf16(QStringLiteral("héllo"), true), QStringLiteral("héllo"), -1},
        {"UTF-16 of odd length fails empty",
         QByteArray("\xFF\xFE"
                    "a\0b",
                    5),
         QString(""), -1},
        {"UTF-16 with a lone surrogate fails empty", lonePairInside, QString(""), -1},
        {"20,000 ASCII bytes", QByteArray(20'000, 'x'), QString(900, QLatin1Char('x')), 900},
        {"emoji with a modifier stay whole", thumb.repeated(1000).toUtf8(), thumb.repeated(900), 900},
        {"family sequences stay whole", family.repeated(600).toUtf8(), family.repeated(600), 600},
        {"a character across byte 16,384", acrossCut, QString(900, QLatin1Char('a')), 900},
        {"a surrogate pair across the cut", utf16(pairAcross, false), pairAcross.left(900), 900},
        {"empty file", QByteArray(), QString(""), 0},
    };
    // Each case gets its own file, and the .txt suffix sends all of them through the text rules.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString name = QStringLiteral("t%1.txt").arg(i);
        write(name, c.bytes);
        const amp::Result result = decodeName(name);
        EXPECT_FALSE(result.image.has_value()) << c.label;
        ASSERT_TRUE(result.excerpt.has_value()) << c.label;
        // QString("") is empty but not null, so the cases that expect an empty excerpt are
        // compared as well.
        if (!c.expected.isNull()) {
            EXPECT_EQ(*result.excerpt, c.expected) << c.label;
        }
        if (c.characters >= 0) {
            EXPECT_EQ(graphemes(*result.excerpt), c.characters) << c.label;
        }
    }
    // The pair across the cut is what the read stopped at: the rest of a short
    // file decodes whole, the high half alone at the end of a whole file fails.
    QByteArray whole = utf16(QStringLiteral("ok"), false);
    whole.append("\x3D\xD8", 2);
    // The second argument says whether the bytes were cut by the bounded read. Only then is a high
    // half at the end dropped; in a complete file it is an error and empties the excerpt.
    EXPECT_EQ(amp::excerptOf(whole, false), QString());
    EXPECT_EQ(amp::excerptOf(whole, true), QStringLiteral("ok"));
    // A file of a legacy code page shows replacement characters, never fails.
    EXPECT_EQ(amp::excerptOf(QByteArray("caf\xE9"), false), QStringLiteral("caf\uFFFD"));
}

// What a preview lays out: every line at most the longest, the text itself once the added
// breaks are taken out, short lines untouched, and no pair of surrogates split.
TEST_F(MemberDecoding, LongLinesAreBrokenForTheLayoutOnly) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char* label;
        QString text;
        bool changed;
    };
    // The longest line is set to 8 units below. Exactly 8 must pass unchanged, and a break already
    // in the text starts the count again.
    const std::vector<Case> cases = {
        {"short lines", QStringLiteral("first\nsecond\n"), false},
        {"a line of exactly the longest", QString(8, QLatin1Char('x')) + QStringLiteral("\nend"), false},
        {"one line of a megabyte", QString(1'048'576, QLatin1Char('e')), true},
        {"a long line between short ones",
         QStringLiteral("a\n") + QString(30, QLatin1Char('y')) + QStringLiteral("\nb"), true},
        {"surrogate pairs across every cut", pair.repeated(20), true},
        {"empty", QString(), false},
    };
    for (const Case& c : cases) {
        const QString shown = amp::brokenForLayout(c.text, 8);
        EXPECT_EQ(shown != c.text, c.changed) << c.label;
        for (const QString& line : shown.split(QLatin1Char('\n')))
            EXPECT_LE(line.size(), 9) << c.label;  // 8, or 9 where a pair would be split at the 8th
        // A break right after a high half would tear a pair apart and leave two halves that cannot
        // be drawn.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i)
            EXPECT_FALSE(shown.at(i).isHighSurrogate() && shown.at(i + 1) == QLatin1Char('\n')) << c.label;
        // Only line breaks were added.
        EXPECT_EQ(QString(shown).remove(QLatin1Char('\n')), QString(c.text).remove(QLatin1Char('\n')))
            << c.label;
    }
    // The default keeps a preview's lines to a few thousand characters.
    for (const QString& line :
         amp::brokenForLayout(QString(1'048'576, QLatin1Char('e'))).split(QLatin1Char('\n')))
        ASSERT_LE(line.size(), 4097);
}

// A text file that cannot be opened throws, while a missing picture or PDF gives an empty result,
// so a caller of decode() has to handle both.
TEST_F(MemberDecoding, MissingAndDamagedFiles) {
    const std::optional<QMimeType> text = memberType(QStringLiteral("gone.txt"));
    EXPECT_THROW(amp::decode(dir.filePath(QStringLiteral("gone.txt")), *text, 220), std::system_error);
    for (const char* name : {"gone.png", "gone.pdf"}) {
        const amp::Result r =
            amp::decode(dir.filePath(QString::fromLatin1(name)), *memberType(QString::fromLatin1(name)), 220);
        EXPECT_FALSE(r.image || r.excerpt) << name;
    }
    // The signature is right but no valid chunk follows, so the failure comes while reading the
    // picture, not while recognising it.
    write(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\nnot really"));
    // The document has a page tree with no pages, so there is no first page to draw.
    write(QStringLiteral("empty.pdf"),
          QByteArray("%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                     "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n"
                     "%%EOF\n"));
    for (const char* name : {"broken.png", "empty.pdf"}) {
        const amp::Result r = decodeName(QString::fromLatin1(name));
        EXPECT_FALSE(r.image || r.excerpt) << name;
    }
}

TEST_F(MemberDecoding, PhotographTurnedByItsOrientation) {
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    // The gradient runs from red at the top to blue at the bottom, which makes a later turn
    // visible in the colours.
    ASSERT_EQ(
        qttest::runTool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("4000x3000"),
                                                    QStringLiteral("gradient:red-blue"), photo}),
        0);
    // With -n the orientation is written as the raw number 6, which asks for a quarter turn
    // clockwise when shown.
    ASSERT_EQ(qttest::runTool(QStringLiteral("exiftool"),
                              {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                               QStringLiteral("-Orientation=6"), QStringLiteral("-n"), photo}),
              0);
    const amp::Result small = decodeName(QStringLiteral("photo.jpg"), 220);
    ASSERT_TRUE(small.image.has_value());
    // The turn swaps 4000 x 3000 to 3000 x 4000, so the height meets the bound: 3000 x 220 / 4000
    // = 165. Forgetting the orientation would give 220 x 165.
    EXPECT_EQ(small.image->size(), QSize(165, 220));
    // Turned a quarter clockwise: the red top edge is now at the right.
    const QColor right = small.image->pixelColor(160, 110), left = small.image->pixelColor(4, 110);
    EXPECT_GT(right.red(), right.blue());
    EXPECT_GT(left.blue(), left.red());
    const amp::Result large = decodeName(QStringLiteral("photo.jpg"), 460);
    ASSERT_TRUE(large.image.has_value());
    // The same proportion at the larger bound: 3000 x 460 / 4000 = 345.
    EXPECT_EQ(large.image->size(), QSize(345, 460));
    // Never enlarged.
    QImage tiny(40, 20, QImage::Format_RGB32);
    tiny.fill(Qt::green);
    ASSERT_TRUE(tiny.save(dir.filePath(QStringLiteral("tiny.png"))));
    EXPECT_EQ(decodeName(QStringLiteral("tiny.png")).image->size(), QSize(40, 20));
}

TEST_F(MemberDecoding, PdfFirstPageOnWhite) {
    const QString file = dir.filePath(QStringLiteral("doc.pdf"));
    {
        // The inner block matters: leaving it destroys the painter first and then the writer,
        // which completes the file before it is decoded.
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        // Page one is black only in a small corner and page two begins with a large red square, so
        // drawing the wrong page would fail the lightness check at the corner.
        painter.fillRect(QRect(0, 0, 400, 400), Qt::black);
        writer.newPage();
        painter.fillRect(QRect(0, 0, 4000, 4000), Qt::red);
    }
    const amp::Result r = decodeName(QStringLiteral("doc.pdf"));
    ASSERT_TRUE(r.image.has_value());
    EXPECT_FALSE(r.excerpt.has_value());
    EXPECT_EQ(r.image->height(), 220);
    // The integer division gives 155 where the exact width is about 155.6; the tolerance of 1
    // accepts either rounding.
    EXPECT_NEAR(r.image->width(), 220 * 210 / 297, 1);  // A4, aspect kept
    // The first page: black in its corner, white (not transparent) elsewhere.
    EXPECT_EQ(r.image->pixelColor(r.image->width() - 3, r.image->height() - 3), QColor(Qt::white));
    EXPECT_LT(r.image->pixelColor(2, 2).lightness(), 60);
}

// A PNG of 30,000 x 30,000 grey pixels, all zero, a few hundred kilobytes.
QByteArray pngBomb() {
    // Builds one PNG chunk: the length, the type, the data and the checksum, with numbers in
    // big-endian order. The length counts the data alone, while the checksum also covers the four
    // letters of the type.
    auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray out;
        const quint32 n = quint32(data.size());
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        QByteArray body = QByteArray(type, 4) + data;
        out.append(body);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
        out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
        return out;
    };
    // 30,000 x 30,000 is 900 million pixels, one byte each when decoded.
    const quint32 side = 30'000;
    QByteArray header;
    for (int shift : {24, 16, 8, 0}) header.append(char(side >> shift));
    for (int shift : {24, 16, 8, 0}) header.append(char(side >> shift));
    // Eight bits a sample, greyscale, then the standard compression and filter methods and no
    // interlacing.
    header.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    // Zeroed fields make zlib use its own memory functions, and deflateInit needs them set
    // beforehand.
    z_stream z{};
    deflateInit(&z, 9);
    // The extra byte in front of each row names its filter, and 0 means none. One row serves for
    // all, so the 900 MB of raw data never exist in memory.
    const QByteArray row(side + 1, '\0');
    QByteArray compressed;
    char buffer[65536];
    for (quint32 y = 0; y < side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = uInt(row.size());
        // Only the last row may finish the stream; finishing earlier would end the picture data
        // too soon.
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer means more output may be waiting, so the loop runs until
        // deflate leaves space in it.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            compressed.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) +
           chunk("IEND", {});
}

TEST_F(MemberDecoding, DecompressionBombGivesNothing) {
    write(QStringLiteral("bomb.png"), pngBomb());
    // The size comes from the header without decoding pixels, and shows that the file is refused
    // for its dimensions rather than as damaged.
    EXPECT_EQ(QImageReader(dir.filePath(QStringLiteral("bomb.png"))).size(), QSize(30'000, 30'000))
        << "a valid picture, only too large";
    const amp::Result r = decodeName(QStringLiteral("bomb.png"));
    EXPECT_FALSE(r.image || r.excerpt);
}

TEST_F(MemberDecoding, TextCardSizes) {
    struct Case {
        QString excerpt;
        int lines;
        int height;
    };
    // The height is 37 plus 7 for each line: 44 for one, 51 for two, 65 for four, where the count
    // stops. An empty text still counts as one line. CR and LF each count as a break, so
    // "ab\r\ncd" gives 3, and the Unicode separators count too.
    const Case cases[] = {
        {QString(), 1, 44},
        {QStringLiteral("one line"), 1, 44},
        {QStringLiteral("a\nb"), 2, 51},
        {QStringLiteral("a\nb\nc"), 3, 58},
        {QStringLiteral("ab\r\ncd"), 3, 58},
        {QStringLiteral("a\u2028b\u2029c\u0085d"), 4, 65},
        {QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"), 4, 65},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amp::textCardLines(c.excerpt), c.lines) << c.excerpt.toStdString();
        const QImage card =
            amp::textThumbnail(QStringLiteral("a rather long member name that is cut.txt"), c.excerpt);
        EXPECT_EQ(card.deviceIndependentSize(), QSizeF(120, c.height)) << c.excerpt.toStdString();
        // Twice the logical size in both directions, for a device pixel ratio of 2.
        EXPECT_EQ(card.size(), QSize(240, c.height * 2));
    }
    // The card is drawn: white inside, transparent at the corner.
    const QImage card = amp::textThumbnail(QStringLiteral("x.txt"), QStringLiteral("hello"));
    // These are real pixels of the 240 x 88 image, so 120, 60 is the logical point 60, 30.
    EXPECT_EQ(card.pixelColor(120, 60), QColor(Qt::white));
    EXPECT_EQ(card.pixelColor(0, 0).alpha(), 0);
}

}  // namespace
}  // namespace halvern
