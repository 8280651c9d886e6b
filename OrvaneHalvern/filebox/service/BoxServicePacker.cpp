// The build step that packs the file box's Services bundle into the application's payload: the
// information list, the program, the three menu-title files and the seal that names every other
// file's SHA-256, written as an XML property list of path to Base64 data.
//   BoxServicePacker PROGRAM OUTPUT
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "filebox/BoxServicePayload.h"

namespace payload = halvern::BoxServicePayload;

namespace {

// Titles and paths go between XML tags below, so &, < and > must become entities; for example, "A
// & B" is written as "A &amp; B".
QByteArray escaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

QByteArray infoList() {
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "<key>CFBundleIdentifier</key>\n<string>") +
           payload::providerID + "</string>\n<key>CFBundleExecutable</key>\n<string>" + payload::program +
           "</string>\n<key>CFBundleName</key>\n<string>Tessiva File Box</string>\n</dict>\n</plist>\n";
}

QByteArray titleFile(const QString& title) {
    return QByteArray("/* The file managers' entry of the file box. */\n\"title\" = \"") + escaped(title) +
           "\";\n";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: BoxServicePacker PROGRAM OUTPUT\n", stderr);
        return 2;
    }
    QFile program(QString::fromLocal8Bit(argv[1]));
    if (!program.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "BoxServicePacker: cannot read %s\n", argv[1]);
        return 1;
    }
    // The map is keyed by bundle path. The places in paths() carry meaning here: 0 is the
    // information list, 1 the program, 2 the seal, and the title files follow from 3 in the order
    // of titles(). Reordering that list would put contents under the wrong names.
    std::map<QString, QByteArray> files;
    const QStringList paths = payload::paths();
    files[paths[0]] = infoList();
    files[paths[1]] = program.readAll();
    const auto titles = payload::titles();
    for (size_t i = 0; i < titles.size(); ++i)
        files[paths[3 + static_cast<qsizetype>(i)]] = titleFile(titles[i].second);

    // Hashing runs before the seal gets its entry in the map, so the seal covers everything else
    // and never itself. A file added to the map after this loop would go out without a hash.
    nlohmann::json hashes = nlohmann::json::object();
    for (const auto& [path, bytes] : files)
        hashes[path.toStdString()] =
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    // Each inner pair starts with a string, so the library builds an object with two keys here,
    // not an array of arrays.
    const nlohmann::json seal = {{"identifier", payload::providerID}, {"files", hashes}};
    files[paths[2]] = QByteArray::fromStdString(seal.dump());

    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Walking paths rather than the map writes the entries in the list's order, with the seal
    // third although it was made last.
    for (const QString& path : paths)
        out += "<key>" + escaped(path) + "</key>\n<data>" + files[path].toBase64() + "</data>\n";
    out += "</dict>\n</plist>\n";
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write leaves an earlier output as it was.
    QSaveFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        std::fprintf(stderr, "BoxServicePacker: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
