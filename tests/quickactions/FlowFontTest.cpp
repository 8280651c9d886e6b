// Font installation on real DejaVu fonts: installed byte for byte and listed by fc-list,
// never over an installed font, a collection accepted, and every kind of non-font refused
// with nothing written and no stage left.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <system_error>

#include "FlowSupport.h"
#include "quickactions/FlowFont.h"

namespace fs = std::filesystem;

namespace {

// The tests need these fonts on the system. A missing one is read as an empty array, which the
// first test asserts against.
const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");

fs::path p(const QString& path) { return fs::path(path.toStdString()); }

// An existing file is truncated, which the first test uses to put other bytes under the same
// source name.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A TrueType collection of the given faces, built the way the format is laid out: the "ttcf"
// header with one offset per face, then each font's table directory and tables, with the
// offsets in each directory moved by where the font now starts.
QByteArray collection(const QList<QByteArray>& fonts) {
    auto u32 = [](const QByteArray& b, int at) {
        // Font files are big-endian. Without the uchar casts a byte from 0x80 up could be
        // sign-extended, where char is signed, and spoil the higher bytes.
        return (quint32(uchar(b[at])) << 24) | (quint32(uchar(b[at + 1])) << 16) |
               (quint32(uchar(b[at + 2])) << 8) | quint32(uchar(b[at + 3]));
    };
    auto put32 = [](QByteArray& b, int at, quint32 v) {
        b[at] = char(v >> 24);
        b[at + 1] = char(v >> 16);
        b[at + 2] = char(v >> 8);
        b[at + 3] = char(v);
    };
    // The length is given because the version bytes contain NULs. The face count follows at offset
    // 8 and the list of face offsets starts at 12.
    QByteArray out("ttcf\x00\x01\x00\x00", 8);
    out.append(QByteArray(4, '\0'));
    put32(out, 8, quint32(fonts.size()));
    // For two faces this is 12 + 8 = 20, already a multiple of 4, so the first font starts right
    // there. Later ones are padded up to the next multiple.
    const int header = 12 + 4 * int(fonts.size());
    out.append(QByteArray(4 * fonts.size(), '\0'));
    Q_ASSERT(out.size() == header);
    for (int i = 0; i < fonts.size(); ++i) {
        while (out.size() % 4) out.append('\0');
        const int start = int(out.size());
        put32(out, 12 + 4 * i, quint32(start));
        QByteArray font = fonts[i];
        // The number of tables is a 16-bit value at offset 4 of each font.
        const int tables = (uchar(font[4]) << 8) | uchar(font[5]);
        for (int t = 0; t < tables; ++t) {
            // Table records are 16 bytes long and start after the font's 12-byte header, with the
            // table's offset 8 bytes into the record. For t = 1 the record is at 28 and its offset
            // field at 36.
            const int entry = 12 + 16 * t;
            // Table offsets count from the start of the whole file, not of the face: a table at
            // 300 in a font placed at 20 has to be listed at 320.
            put32(font, entry + 8, u32(font, entry + 8) + quint32(start));
        }
        out.append(font);
    }
    return out;
}

// Source files go into dir and installations into the fonts folder of the private home. That
// folder isn't created here, so install() has to make it.
struct FontFixture : ::testing::Test {
    QTemporaryDir dir;
    flowtest::PrivateHome home;
    QString folder() const { return home.fonts(); }
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    void expectNoStage() const {
        EXPECT_TRUE(flowtest::entriesStarting(folder(), QStringLiteral(".tessiva-font-")).isEmpty());
    }
};

}  // namespace

TEST_F(FontFixture, InstallsACopyListedByFontconfigAndNeverReplacesIt) {
    const QByteArray sans = flowtest::readAll(dejavu + QStringLiteral("DejaVuSans.ttf"));
    ASSERT_FALSE(sans.isEmpty());
    ASSERT_TRUE(write(file(QStringLiteral("DejaVuSans.ttf")), sans));
    const fs::path installed =
        halvern::FlowFont::install(p(file(QStringLiteral("DejaVuSans.ttf"))), p(folder()));
    EXPECT_EQ(QString::fromStdString(installed.string()), folder() + QStringLiteral("/DejaVuSans.ttf"));
    EXPECT_EQ(flowtest::readAll(folder() + QStringLiteral("/DejaVuSans.ttf")), sans);
    expectNoStage();

    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // fontconfig looks for a user's fonts in the fonts folder under XDG_DATA_HOME. The cache is
    // redirected too, so that fc-list writes into the private home.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.data());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    list.setProcessEnvironment(env);
    // The pattern ":" matches every font, and "file" limits the output to the paths.
    list.start(QStringLiteral("fc-list"), {QStringLiteral(":"), QStringLiteral("file")});
    // The limit is generous because the cache folder starts empty and fc-list may have to scan all
    // system fonts.
    ASSERT_TRUE(list.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(list.readAllStandardOutput())
                    .contains(folder() + QStringLiteral("/DejaVuSans.ttf")));

    // Again with other bytes under the same name: EEXIST, the installed font unchanged.
    const QByteArray bold = flowtest::readAll(dejavu + QStringLiteral("DejaVuSans-Bold.ttf"));
    ASSERT_TRUE(write(file(QStringLiteral("DejaVuSans.ttf")), bold));
    try {
        halvern::FlowFont::install(p(file(QStringLiteral("DejaVuSans.ttf"))), p(folder()));
        ADD_FAILURE() << "installed over an existing font";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    // The source now holds the bold face, so a replaced font would show up as different bytes.
    EXPECT_EQ(flowtest::readAll(folder() + QStringLiteral("/DejaVuSans.ttf")), sans);
    expectNoStage();
}

TEST_F(FontFixture, AcceptsACollectionOfTwoFaces) {
    const QByteArray ttc = collection({flowtest::readAll(dejavu + QStringLiteral("DejaVuSans.ttf")),
                                       flowtest::readAll(dejavu + QStringLiteral("DejaVuSans-Bold.ttf"))});
    ASSERT_TRUE(write(file(QStringLiteral("Pair.ttc")), ttc));
    int count = 0;
    FcFontSet* set = FcFontSetCreate();
    // Index -1 asks for all faces. This has fontconfig confirm that the handmade collection is
    // readable before install() is judged on it.
    FcFreeTypeQueryAll(
        reinterpret_cast<const FcChar8*>(file(QStringLiteral("Pair.ttc")).toUtf8().constData()), -1, nullptr,
        &count, set);
    EXPECT_EQ(count, 2);
    // The patterns that the query added belong to the set and go with it.
    FcFontSetDestroy(set);
    halvern::FlowFont::install(p(file(QStringLiteral("Pair.ttc"))), p(folder()));
    EXPECT_EQ(flowtest::readAll(folder() + QStringLiteral("/Pair.ttc")), ttc);
    expectNoStage();
}

TEST_F(FontFixture, RefusesWhatIsNoFontAndWritesNothing) {
    const QByteArray sans = flowtest::readAll(dejavu + QStringLiteral("DejaVuSans.ttf"));
    QByteArray noise(64 * 1024, '\0');
    for (char& c : noise) c = char(QRandomGenerator::global()->generate());
    ASSERT_TRUE(write(file(QStringLiteral("fake.otf")), "hello"));
    // The two cut files still begin like a real font, so a look at the first bytes isn't enough to
    // refuse them.
    ASSERT_TRUE(write(file(QStringLiteral("cut1k.ttf")), sans.left(1024)));
    ASSERT_TRUE(write(file(QStringLiteral("half.ttf")), sans.left(sans.size() / 2)));
    ASSERT_TRUE(write(file(QStringLiteral("x.ttf")), noise));
    // Here the content is a complete font and only the suffix is one that isn't accepted.
    ASSERT_TRUE(write(file(QStringLiteral("DejaVuSans.woff")), sans));
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("dir.ttf"))));
    // The link leads to an intact font, so it is refused for being a link.
    ASSERT_TRUE(QFile::link(dejavu + QStringLiteral("DejaVuSans.ttf"), file(QStringLiteral("l.ttf"))));
    for (const QString& name :
         {QStringLiteral("fake.otf"), QStringLiteral("cut1k.ttf"), QStringLiteral("half.ttf"),
          QStringLiteral("x.ttf"), QStringLiteral("DejaVuSans.woff"), QStringLiteral("dir.ttf"),
          QStringLiteral("l.ttf")}) {
        EXPECT_THROW(halvern::FlowFont::install(p(file(name)), p(folder())), halvern::FontFileCorrupt)
            << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(folder()));  // not even the folder was made
    // A file that doesn't exist is expected as a system error, the type that a taken name gives as
    // well.
    EXPECT_THROW(halvern::FlowFont::install(p(file(QStringLiteral("missing.ttf"))), p(folder())),
                 std::system_error);
}
