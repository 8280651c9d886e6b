/*
 * Produces Java source by running an external engine on one class file and reading what it prints.
 * Before a scratch folder or process exists, the input must parse as a class, a runtime must be
 * found and the engine's bytes must match the expected digest. Input and engine are then written
 * to the scratch folder, and the child starts there with its output on a pipe. One loop reads that
 * pipe while it watches cancellation, time and size. Run holds folder, pipe and child, so an
 * exception thrown later still releases them. Output counts only after exit status 0, valid UTF-8
 * and a header line.
 */
#include "java/JavaDecompiler.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "java/JavaClass.h"
#include "java/JavaDecompilerDigest.h"
#include "java/JavaFailure.h"
#include "platform/Bundle.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/Cancellation.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/Utf8.h"
#include "protocol/WriteFully.h"

namespace halvern {

const char* const JavaDecompiler::digest = java_engine::digest;
const QString JavaDecompiler::engineName = QStringLiteral("java-decompiler.jar");

namespace {

[[noreturn]] void fail(JavaFailure::Case which) { throw JavaFailure(which); }

// Reads the major version from the release file of a Java home. A file that cannot be opened,
// malformed UTF-8 or a missing version line gives nullopt, and the caller then skips that home.
std::optional<int> javaVersion(const QString& home) {
    QFile release(home + QStringLiteral("/release"));
    if (!release.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = release.readAll();
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("JAVA_VERSION=\""))) continue;
        // The prefix is 14 characters long, so the scan starts at the value itself: "17.0.9" gives
        // 17, while the older style "1.8.0" gives 1 and falls below the minimum.
        qsizetype end = 14;
        while (end < line.size() && line[end] >= u'0' && line[end] <= u'9') ++end;
        if (end == 14) return std::nullopt;
        // A run of digits too large for int clears ok, which turns the home down instead of using
        // a wrong number.
        bool ok = false;
        const int version = line.mid(14, end - 14).toInt(&ok);
        if (!ok) return std::nullopt;
        return version;
    }
    return std::nullopt;
}

// stat follows links, so a link to a regular file passes. A directory does not, although X_OK
// alone would accept one that can be searched.
bool executableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
           ::access(native.constData(), X_OK) == 0;
}

// Creating a locale object tests whether the locale exists without changing the one this process
// uses.
QString languageValue() {
    // "en_US.UTF-8" where that locale exists, else "C.UTF-8".
    if (locale_t probe = ::newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(nullptr))) {
        ::freelocale(probe);
        return QStringLiteral("en_US.UTF-8");
    }
    return QStringLiteral("C.UTF-8");
}

void writeNew(const std::filesystem::path& file, const QByteArray& bytes) {
    // O_EXCL makes an existing name an error instead of a file to overwrite, and mode 0600 leaves
    // access to the owner alone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
    // The error comes back as a value, so the close on the failure path cannot overwrite it as it
    // could errno.
    if (const int error = tessiva::writeFully(fd, bytes.constData(), size_t(bytes.size())); error != 0) {
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "write");
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close");
}

// Everything one run owns; the destructor is the single way out: the group
// is killed, the child reaped, the pipe closed and the scratch folder removed.
struct Run {
    std::filesystem::path scratch;
    // Stays -1 until the spawn has succeeded. It is also the id of the process group, which the
    // child leads.
    pid_t child = -1;
    // Once this is set the id may belong to another process, so the destructor must not signal it
    // again.
    bool reaped = false;
    // Filled by finish and meaningless before that.
    int status = 0;
    int pipe = -1;

    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    // The child is gone before its folder is removed, so it cannot add files while remove_all
    // walks the tree. Removal errors are dropped because this may run while an exception is
    // already under way.
    ~Run() {
        if (child > 0 && !reaped) finish();
        if (pipe >= 0) ::close(pipe);
        if (!scratch.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        }
    }

    // Kills the whole group, then reaps the child. Until it is reaped its id
    // (and the group's) cannot have been given to another process.
    void finish() {
        ::kill(-child, SIGKILL);
        // EINTR means a signal interrupted the wait, not that the child has ended.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }

    // Whether the child has ended, without reaping it.
    bool ended() {
        siginfo_t info{};
        info.si_pid = 0;
        // With WNOHANG a child that is still running also returns 0, so the zeroed si_pid tells
        // the two cases apart. WNOWAIT keeps the ended child's id reserved until finish has
        // signalled the group.
        if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
        return info.si_pid == child;
    }
};

}  // namespace

JavaDecompiler::Roots JavaDecompiler::Roots::linux() {
    Roots roots;
    roots.listed << QStringLiteral("/usr/lib/jvm") << QDir::homePath() + QStringLiteral("/.jdks");
    roots.homes << QStringLiteral("/opt/idea/jbr") << QStringLiteral("/opt/idea-ce/jbr")
                << QStringLiteral("/opt/android-studio/jbr") << QStringLiteral("/opt/CosmicStudio/jbr");
    return roots;
}

std::optional<QString> JavaDecompiler::runtime() { return runtime(Roots::linux()); }

std::optional<QString> JavaDecompiler::runtime(const Roots& roots) {
    QStringList candidates;
    // A folder that does not exist lists nothing and so adds no candidates.
    for (const QString& folder : roots.listed) {
        const QDir dir(folder);
        QStringList entries;
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (!name.startsWith(QLatin1Char('.'))) entries << folder + QLatin1Char('/') + name;
        // Comparing UTF-8 bytes makes the order independent of the locale. It is not numeric:
        // java-17 comes before java-21, and both before java-8. The first suitable home wins, not
        // the newest.
        std::sort(entries.begin(), entries.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
        candidates << entries;
    }
    candidates << roots.homes;
    for (const QString& home : candidates) {
        const std::optional<int> version = javaVersion(home);
        if (!version || *version < 17) continue;
        const QString java = home + QStringLiteral("/bin/java");
        // A home with a good version but no executable bin/java is passed over and the search goes
        // on.
        if (executableFile(java)) return java;
    }
    return std::nullopt;
}

QString JavaDecompiler::sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString JavaDecompiler::source(const QByteArray& bytes, std::optional<QString> engine, double timeout) {
    // A caller's own engine path changes only where the JAR is read from; its bytes must still
    // have the packed digest.
    const QString path = engine ? *engine : Bundle::resourcePath(engineName);
    return source(bytes, path, timeout, QString::fromLatin1(digest), Roots::linux());
}

QString JavaDecompiler::source(const QByteArray& bytes, const QString& engine, double timeout,
                               const QString& expectedDigest, const Roots& roots) {
    tessiva::Task::checkCancellation();
    // The parsed class is dropped: the call is made for its exceptions, so malformed input fails
    // before a process is started.
    JavaClass::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    const std::optional<QString> java = runtime(roots);
    if (!java) fail(JavaFailure::missingRuntime);

    // The bytes hashed are the bytes run: the engine is copied into the
    // scratch folder and started from there.
    if (engine.isEmpty()) fail(JavaFailure::engine);
    QFile engineFile(engine);
    if (!engineFile.open(QIODevice::ReadOnly)) fail(JavaFailure::engine);
    const QByteArray engineBytes = engineFile.readAll();
    // error() catches a read that stopped early. The digests are compared as text, so
    // expectedDigest must be lower-case hex, as sha256Hex writes it.
    if (engineFile.error() != QFileDevice::NoError || sha256Hex(engineBytes) != expectedDigest)
        fail(JavaFailure::engine);
    engineFile.close();

    Run run;
    run.scratch = tessiva::ArchiveScratch::make(tessiva::userTemporaryDirectory());
    const std::filesystem::path enginePath = run.scratch / engineName.toStdString();
    writeNew(run.scratch / "Input.class", bytes);
    writeNew(enginePath, engineBytes);

    // Only the reading end is non-blocking: the flag belongs to the open
    // file, so a non-blocking write end would make the child's writes fail
    // with EAGAIN once the pipe is full.
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    // From here the destructor closes the reading end. The writing end stays outside run, so the
    // branch below and the code after the spawn close it themselves.
    run.pipe = ends[0];
    const int readFlags = ::fcntl(run.pipe, F_GETFL);
    if (readFlags < 0 || ::fcntl(run.pipe, F_SETFL, readFlags | O_NONBLOCK) != 0) {
        ::close(ends[1]);
        fail(JavaFailure::engine);
    }

    const std::string scratch = run.scratch.string();
    const std::string javaPath = QFile::encodeName(*java).toStdString();
    // The temporary and home folders point into the scratch folder, so files the engine leaves
    // there go with it. Input.class is relative and resolves because the child starts in that
    // folder. -Xmx192m bounds the Java heap, not the whole process.
    std::vector<std::string> arguments = {javaPath,
                                          "-Xmx192m",
                                          "-XX:ActiveProcessorCount=2",
                                          "-XX:-UsePerfData",
                                          "-Djava.awt.headless=true",
                                          "-Dfile.encoding=UTF-8",
                                          "-Djava.io.tmpdir=" + scratch,
                                          "-Duser.home=" + scratch,
                                          "-jar",
                                          enginePath.string(),
                                          "--log-level=ERROR",
                                          "--thread-count=1",
                                          "Input.class"};
    // This list replaces the parent's environment instead of adding to it, so variables such as
    // JAVA_TOOL_OPTIONS do not reach the child.
    std::vector<std::string> environment = {"HOME=" + scratch, "TMPDIR=" + scratch, "PATH=/usr/bin:/bin",
                                            "LANG=" + languageValue().toStdString()};
    // These pointers lead into the strings above, which must stay unchanged until posix_spawn
    // returns. The null at the end of each array marks its length.
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Actions run in the order they are added, so the pipe has to be copied to descriptor 1 before
    // everything from 3 up is closed. The copy does not carry the close-on-exec flag.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
    // A blocked or ignored signal stays so across exec. The empty mask and the default SIGPIPE
    // keep the child from inheriting such settings from this process.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group whose id is the child's own, which the negative id in finish
    // relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    // posix_spawn returns its error number instead of setting errno. The writing end is closed by
    // now because read would never report end of file while this process held it open.
    if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "posix_spawn");
    run.child = child;

    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(timeout);
    QByteArray output;
    std::vector<char> buffer(32768);
    while (true) {
        // Both checks come before each read, so an engine that prints without a pause cannot
        // outrun them.
        tessiva::Task::checkCancellation();
        if (std::chrono::steady_clock::now() - start > limit) fail(JavaFailure::timeout);
        const ssize_t n = ::read(run.pipe, buffer.data(), buffer.size());
        if (n > 0) {
            // Tested before appending: exactly 2097152 bytes are accepted, and one more fails
            // without being stored.
            if (output.size() + n > outputLimit) fail(JavaFailure::size);
            output.append(buffer.data(), qsizetype(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) fail(JavaFailure::engine);
        // End of file alone is not enough, as a child may close its output and keep running. An
        // ended child is not enough either: a process it started may still hold the pipe.
        if (n == 0 && run.ended()) break;
        // Nothing ready: wait for data for at most one poll interval.
        pollfd ready{run.pipe, POLLIN, 0};
        // At end of file poll would return at once and the loop would spin, so this case sleeps
        // instead.
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            ::poll(&ready, 1, 10);
        }
    }
    // Needed after a normal end too: it kills whatever is left in the group and collects the
    // status tested next. A child that has already exited keeps its exit code.
    run.finish();
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) fail(JavaFailure::engine);
    // Tested on the raw bytes because fromUtf8 replaces malformed sequences instead of failing.
    if (!tessiva::isValidUtf8(std::string_view(output.constData(), size_t(output.size()))))
        fail(JavaFailure::engine);
    const QString text = QString::fromUtf8(output);
    // One per thread: runs happen on several pool threads at once.
    static thread_local const QRegularExpression header(
        QStringLiteral("(?m)^==== [^\\r\\n]+\\.java ====\\r?\\n"));
    // Only the first header counts: it and any text before it are cut, so "==== A.java ====", a
    // line break and "class A {}" leave "class A {}".
    const QRegularExpressionMatch match = header.match(text);
    if (!match.hasMatch()) fail(JavaFailure::engine);
    const QString result = text.mid(match.capturedEnd());
    if (result.trimmed().isEmpty()) fail(JavaFailure::engine);
    return result;
}

}  // namespace halvern
