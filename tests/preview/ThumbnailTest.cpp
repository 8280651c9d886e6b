// Member pictures read out of archives the tests make: limits, budgets and
// hostile members; none crashes, each gets a picture or nothing.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "preview-extension/PreviewReader.h"
#include "preview-extension/ThumbnailReader.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace halvern::preview;
using testsupport::TempFolder;

namespace {

// Runs one read to its end and gathers what it delivers, so a member without a picture is simply
// absent from the hash. The callback writes into a local, so deliveries must be over before
// HalvernReadThumbnails returns.
QHash<QString, QImage> readAll(const std::string& archive, const QStringList& members,
                               const Cancelled& cancelled = {}) {
    const QString path = QString::fromStdString(archive);
    QHash<QString, QImage> out;
    // The fingerprint is taken just before the read and describes the archive as the caller knows
    // it. Turning the list into a set drops the order and any duplicates, so a test that sees an
    // order sees the reader's own.
    HalvernReadThumbnails(path, HalvernPreviewFingerprint(path).value_or(QString()),
                          QSet<QString>(members.begin(), members.end()), cancelled,
                          [&](const QString& member, const QImage& picture) { out.insert(member, picture); });
    return out;
}

// Zips the named files of `dir` (stored under their own names).
void zipFiles(const TempFolder& dir, const std::string& archive, const std::vector<std::string>& names,
              const std::string& extra = "") {
    // The names are pasted into Python source between single quotes, so they must hold no quote or
    // backslash. The comma after the last name is valid in a Python list.
    std::string list;
    for (const std::string& n : names) list += "'" + n + "',";
    // The script changes into the folder first, so the entries get bare names such as a.jpg, the
    // same names that readAll is later asked for.
    testsupport::python(
        "import zipfile, os, sys\nos.chdir(sys.argv[1])\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for n in [" +
            list + "]: z.write(n)\n" + extra,
        {dir.path().string(), archive});
}

// Integer halves: a 64x48 picture is sampled at (32, 24), far from the edges.
QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// Each source is a single solid red, so the colour can be checked after decoding and scaling
// without knowing which source pixel ended up where.
TEST(Thumbnails, PicturesOfEveryFormatFitIn64Pixels) {
    TempFolder dir("thumbs");
    auto convert = [&](const std::string& spec, const std::string& name) {
        testsupport::must({"convert", "-size", spec, "xc:#ff0000", (dir / name).string()});
    };
    convert("640x480", "a.jpg");
    convert("200x100", "b.png");
    convert("30x60", "c.gif");
    convert("100x100", "d.bmp");
    convert("120x80", "e.tiff");
    convert("90x90", "f.webp");
    // Built from a.jpg, which must therefore exist already; it takes over the 640x480 size and so
    // expects the same 64x48 picture.
    testsupport::must({"heif-enc", "-q", "50", "-o", (dir / "g.heic").string(), (dir / "a.jpg").string()});
    const std::string archive = (dir / "t.zip").string();
    zipFiles(dir, archive, {"a.jpg", "b.png", "c.gif", "d.bmp", "e.tiff", "f.webp", "g.heic"});
    const auto pictures =
        readAll(archive, {"a.jpg", "b.png", "c.gif", "d.bmp", "e.tiff", "f.webp", "g.heic"});
    // The expected size after the longer side is brought down to 64 with the proportions kept:
    // 120x80 gives 80 * 64 / 120 = 42.67, so about 43. The 30x60 GIF already fits and is not
    // enlarged.
    struct Want {
        const char* name;
        int w, h;
    };
    for (const Want& want :
         {Want{"a.jpg", 64, 48}, Want{"b.png", 64, 32}, Want{"c.gif", 30, 60}, Want{"d.bmp", 64, 64},
          Want{"e.tiff", 64, 43}, Want{"f.webp", 64, 64}, Want{"g.heic", 64, 48}}) {
        // Stops here when a picture is absent, because indexing the constant hash would yield a
        // null image and blur the failure.
        ASSERT_TRUE(pictures.contains(want.name)) << want.name;
        const QImage& p = pictures[want.name];
        // One pixel of slack lets 42.67 end as 42 or 43.
        EXPECT_NEAR(p.width(), want.w, 1) << want.name;
        EXPECT_NEAR(p.height(), want.h, 1) << want.name;
        const QColor c = centre(p);
        // Bounds instead of an exact colour, since lossy formats such as JPEG may shift pure red a
        // little.
        EXPECT_GT(c.red(), 200) << want.name;
        EXPECT_LT(c.green(), 60) << want.name;
        EXPECT_LT(c.blue(), 60) << want.name;
    }
}

TEST(Thumbnails, PixelLimitAndHostileImages) {
    TempFolder dir("thumbs");
    // 8000 * 6000 = 48,000,000 pixels must still decode, while one more row, 48,008,000 pixels,
    // must be refused. The pair pins the limit from both sides.
    testsupport::must({"convert", "-size", "8000x6000", "xc:#00ff00", (dir / "ok.png").string()});
    testsupport::must({"convert", "-size", "8000x6001", "xc:#00ff00", (dir / "over.png").string()});
    testsupport::must({"convert", "-size", "640x480", "xc:red", (dir / "full.jpg").string()});
    std::string jpeg = testsupport::readFile(dir / "full.jpg");
    // Keeps the start of the JPEG and loses the rest. Its outcome is not checked; the read only
    // has to come back.
    testsupport::writeText(dir / "cut.jpg", jpeg.substr(0, jpeg.size() / 3));
    // PNG headers declaring huge sizes over a stream of zeros.
    testsupport::python(
        "import zlib, struct, sys\n"
        "def png(path, w, h, raw):\n"
        "    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + "
        "d))\n"
        "    ihdr = struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)\n"
        "    open(path, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) +"
        " chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))\n"
        "png(sys.argv[1] + '/wide.png', 100000, 480, bytes(4 * 1024 * 1024))\n"
        "png(sys.argv[1] + '/huge.png', 60000, 60000, bytes(1024))\n",
        {dir.path().string()});
    // wide.png declares 100000 * 480 = 48,000,000 pixels, exactly as many as ok.png, so its size
    // alone does not rule it out. A grey row takes 100,001 bytes with its filter byte, so the 4
    // MiB of zeros fill only 41 whole rows of the 480.
    const std::string archive = (dir / "p.zip").string();
    zipFiles(dir, archive, {"ok.png", "over.png", "cut.jpg", "wide.png", "huge.png"});
    const auto pictures = readAll(archive, {"ok.png", "over.png", "cut.jpg", "wide.png", "huge.png"});
    EXPECT_TRUE(pictures.contains("ok.png"));
    EXPECT_FALSE(pictures.contains("over.png"));
    // 60000 * 60000 = 3,600,000,000 does not fit a signed 32-bit integer, so this also covers a
    // pixel count that would wrap there.
    EXPECT_FALSE(pictures.contains("huge.png"));
    // The zeros decode within the limit (a picture or nothing, never a crash).
    if (pictures.contains("wide.png")) {
        // At 64 pixels wide the 480 rows would shrink to about 0.3 of a pixel, an extreme shape
        // for the scaling.
        EXPECT_LE(pictures["wide.png"].width(), 64);
    }
}

TEST(Thumbnails, MembersOverTheirLimitsOrUnreadableGetNothing) {
    TempFolder dir("thumbs");
    testsupport::python(
        "import zipfile, sys, subprocess, os\n"
        "d = sys.argv[1]\n"
        "subprocess.run(['convert', '-size', '64x64', 'xc:blue', d + '/b.jpg'], check=True)\n"
        "j = open(d + '/b.jpg', 'rb').read()\n"
        "with zipfile.ZipFile(d + '/m.zip', 'w') as z:\n"
        "    z.writestr('exact.jpg', j + b'\\0' * (4194304 - len(j)))\n"
        "    z.writestr('over.jpg', j + b'\\0' * (4194305 - len(j)))\n"
        "    z.writestr('empty.png', b'')\n"
        "    i = zipfile.ZipInfo('link.png'); i.external_attr = (0o120777 << 16); z.writestr(i, "
        "'exact.jpg')\n",
        {dir.path().string()});
    const auto pictures =
        readAll((dir / "m.zip").string(), {"exact.jpg", "over.jpg", "empty.png", "link.png"});
    // Comparing the whole key list also proves that the other three are absent, so the link was
    // not followed to its target.
    EXPECT_EQ(pictures.keys(), QList<QString>({"exact.jpg"}));
}

TEST(Thumbnails, MemberInflatingPastItsListedSizeIsCut) {
    TempFolder dir("thumbs");
    // A deflate member whose headers say 1 KiB but whose stream inflates to 1 GiB of zeros.
    testsupport::python(
        "import zipfile, zlib, sys\n"
        "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
        "chunk = bytes(1 << 20)\n"
        "data = b''.join(c.compress(chunk) for _ in range(1024)) + c.flush()\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    i = zipfile.ZipInfo('bomb.png'); i.compress_type = zipfile.ZIP_DEFLATED\n"
        "    z.writestr(i, b'x' * 1024)\n"
        "raw = bytearray(open(sys.argv[1], 'rb').read())\n"
        "small = zlib.compressobj(9, zlib.DEFLATED, -15); s = small.compress(b'x' * 1024) + small.flush()\n"
        "at = raw.index(s)\n"
        "raw[at:at + len(s)] = data\n"
        "import struct\n"
        "struct.pack_into('<I', raw, 18, len(data))\n"
        "cd = raw.index(b'PK\\x01\\x02'); struct.pack_into('<I', raw, cd + 20, len(data))\n"
        "eocd = raw.index(b'PK\\x05\\x06'); struct.pack_into('<I', raw, eocd + 16, cd)\n"
        "open(sys.argv[1], 'wb').write(raw)\n",
        {(dir / "bomb.zip").string()});
    // The script writes the longer compressed size into both headers and moves the directory
    // offset, so the archive still parses and the member can be reached. The listed size stays
    // 1024 while the stream yields 1024 chunks of 1 MiB.
    const auto pictures = readAll((dir / "bomb.zip").string(), {"bomb.png"});
    EXPECT_TRUE(pictures.isEmpty());
}

TEST(Thumbnails, EncryptedZipMemberGetsNothing) {
    TempFolder dir("thumbs");
    testsupport::must({"convert", "-size", "32x32", "xc:red", (dir / "a.png").string()});
    testsupport::must({"7zz", "a", "-bso0", "-tzip", "-pSecret1", "-mem=AES256", (dir / "aes.zip").string(),
                       (dir / "a.png").string()});
    // Zip encryption covers the contents and leaves the names readable, so a.png is still listed.
    // readAll hands over no password.
    EXPECT_TRUE(readAll((dir / "aes.zip").string(), {"a.png"}).isEmpty());
}

TEST(Thumbnails, PdfPagesFitOnWhiteAndBrokenOnesGiveNothing) {
    TempFolder dir("thumbs");
    // A landscape page, all black: the picture shows a black band on white.
    testsupport::python(
        "import sys\n"
        "content = b'0 0 0 rg 0 0 400 200 re f'\n"
        "objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
        "        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R >>',\n"
        "        b'<< /Length %d >>\\nstream\\n' % len(content) + content + b'\\nendstream']\n"
        "out = b'%PDF-1.4\\n'; offsets = []\n"
        "for i, o in enumerate(objs):\n"
        "    offsets.append(len(out)); out += b'%d 0 obj\\n' % (i + 1) + o + b'\\nendobj\\n'\n"
        "x = len(out)\n"
        "out += b'xref\\n0 %d\\n0000000000 65535 f \\n' % (len(objs) + 1)\n"
        "for off in offsets: out += b'%010d 00000 n \\n' % off\n"
        "out += b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n' % (len(objs) + 1, x)\n"
        "open(sys.argv[1], 'wb').write(out)\n",
        {(dir / "wide.pdf").string()});
    // The user password is needed to open this copy, unlike an owner password alone, which would
    // only restrict its use.
    testsupport::must({"qpdf", "--encrypt", "u", "o", "256", "--", (dir / "wide.pdf").string(),
                       (dir / "locked.pdf").string()});
    std::string pdf = testsupport::readFile(dir / "wide.pdf");
    // Searching from the end finds the tail of the word startxref, so what follows is the table's
    // offset and not its rows.
    const size_t xref = pdf.rfind("xref");
    ASSERT_NE(xref, std::string::npos);
    std::string broken = pdf;
    // Digits are swapped one for one, so the file keeps its length and only the offset points
    // elsewhere.
    for (size_t i = xref; i < broken.size(); ++i)
        if (broken[i] >= '0' && broken[i] <= '9') broken[i] = '7';
    testsupport::writeText(dir / "broken.pdf", broken);
    zipFiles(dir, (dir / "d.zip").string(), {"wide.pdf", "locked.pdf", "broken.pdf"});
    const auto pictures = readAll((dir / "d.zip").string(), {"wide.pdf", "locked.pdf", "broken.pdf"});
    ASSERT_TRUE(pictures.contains("wide.pdf"));
    const QImage& p = pictures["wide.pdf"];
    // A page gets the full square, whereas an image keeps its own proportions: 400x200 scales to
    // 64x32 and sits on a 64x64 white ground.
    EXPECT_EQ(p.size(), QSize(64, 64));
    // The band is 32 rows high and centred, (64 - 32) / 2 = 16, so it covers rows 16 to 47. Rows 4
    // and 60 lie well inside the white above and below.
    EXPECT_EQ(p.pixelColor(32, 4), QColor(Qt::white));
    EXPECT_EQ(p.pixelColor(32, 60), QColor(Qt::white));
    EXPECT_LT(p.pixelColor(32, 32).lightness(), 40);
    int dark = 0;
    // Counts the dark rows of the middle column, each comparison adding 0 or 1. Two rows of slack
    // allow for smoothed edges.
    for (int y = 0; y < 64; ++y) dark += p.pixelColor(32, y).lightness() < 128;
    EXPECT_NEAR(dark, 32, 2);
    EXPECT_FALSE(pictures.contains("locked.pdf"));
    // A damaged cross-reference table may be repaired or refused; it must not crash.
}

TEST(Thumbnails, ByteBudgetTakesMembersInArchiveOrder) {
    TempFolder dir("thumbs");
    // 32 PNGs of 614,400 bytes: 27 fit in 16 MiB.
    testsupport::python(
        "import zipfile, sys, subprocess\n"
        "subprocess.run(['convert', '-size', '8x8', 'xc:red', sys.argv[1] + '.png'], check=True)\n"
        "p = open(sys.argv[1] + '.png', 'rb').read()\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(32): z.writestr('p%02d.png' % i, p + b'\\0' * (614400 - len(p)))\n",
        {(dir / "budget.zip").string()});
    QStringList names;
    // Two digits with a leading zero make the alphabetical order equal to the archive order, which
    // the sort below relies on.
    for (int i = 0; i < 32; ++i) names << QString::asprintf("p%02d.png", i);
    const auto pictures = readAll((dir / "budget.zip").string(), names);
    // A hash returns its keys in no fixed order.
    QStringList got = pictures.keys();
    got.sort();
    // 27 * 614,400 = 16,588,800 bytes stay under 16,777,216; the 28th member would bring the sum
    // to 17,203,200.
    EXPECT_EQ(got, names.mid(0, 27));
}

TEST(Thumbnails, ArchiveReplacedDuringTheReadDeliversNothing) {
    TempFolder dir("thumbs");
    testsupport::must({"convert", "-size", "32x32", "xc:red", (dir / "a.png").string()});
    zipFiles(dir, (dir / "r.zip").string(), {"a.png"});
    const std::string archive = (dir / "r.zip").string();
    int polls = 0;
    const auto pictures = readAll(archive, {"a.png"}, [&] {
        // Acts once, on the second poll, when the read is already under way and the fingerprint
        // was taken long before. Only the file times change, the modification time to 4242 seconds
        // after the epoch; the bytes stay the same.
        if (++polls == 2) {
            struct timespec times[2] = {{0, UTIME_NOW}, {4242, 0}};
            ::utimensat(AT_FDCWD, archive.c_str(), times, 0);
        }
        // Never asks to cancel, so the empty result can only come from the changed file.
        return false;
    });
    EXPECT_TRUE(pictures.isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object exists, as its constructor picks the platform
    // plugin. Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Comes after the application object, because Qt's constructor sets the C locale from the
    // environment and would undo it.
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
