#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace halvern {

// Turns one class file into Java source by running the shipped engine JAR in
// a child Java process (a runtime of version 17 or later found on the
// machine), with fixed limits of time, memory and output.
class JavaDecompiler {
public:
    // The SHA-256 of the engine JAR this build packed (64 lower-case hex digits).
    static const char* const digest;
    // The engine's resource name, found through Bundle::resourcePath.
    static const QString engineName;

    static constexpr double defaultTimeout = 15;
    static constexpr qsizetype outputLimit = 2097152;

    // Where runtimes are looked for: every non-hidden entry of each `listed`
    // folder (each entry a Java home, sorted by full path), folder by folder,
    // then the `homes` themselves.
    struct Roots {
        QStringList listed;
        QStringList homes;
        // /usr/lib/jvm, then ~/.jdks, then the IDEs' bundled runtimes.
        static Roots linux();
    };

    // The `java` of the first runtime of version 17 or later; none when there is none.
    static std::optional<QString> runtime();
    static std::optional<QString> runtime(const Roots& roots);

    // Decompiles `bytes` with `engine` (default: the bundled engine). Blocks
    // its thread for the whole run. Throws tessiva::CancellationError,
    // JavaFailure (missingRuntime, engine, timeout, size, and what the class
    // reader throws), tessiva::ArchiveIPCError for the scratch folder and
    // std::system_error for writing the input or starting the process.
    static QString source(const QByteArray& bytes, std::optional<QString> engine = std::nullopt,
                          double timeout = defaultTimeout);
    // The same with the digest to expect and the runtime roots given; only tests call it.
    static QString source(const QByteArray& bytes, const QString& engine, double timeout,
                          const QString& expectedDigest, const Roots& roots);

    static QString sha256Hex(const QByteArray& bytes);
};

}  // namespace halvern
