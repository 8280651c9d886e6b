#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "JavaFixtures.h"
#include "java/JavaDecompiler.h"
#include "java/JavaFailure.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/Cancellation.h"
#include "protocol/TemporaryDirectory.h"
#include "support/Files.h"

using halvern::JavaDecompiler;
using halvern::JavaFailure;
using namespace java_fixtures;

namespace {

// What the real engine's runs are given: a loaded machine starts a Java runtime in far more
// than the application's limit, and these tests check what it prints, not how soon.
constexpr double generousTimeout = 600;

// The path is relative to the plain JAR's classes folder, such as com/acme/Order.class. A file
// that cannot be opened gives empty bytes, because read reports no error.
QByteArray classBytes(const char* path) { return read(fixtures().classFile(QString::fromLatin1(path))); }

// The processes whose parent is this one (running or not yet reaped).
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        // Names that are not numbers, such as "self" or "meminfo", give 0 and are skipped.
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        // The process may end between the listing and this open. The line then stays empty, no ')'
        // is found and the entry is passed over.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself hold spaces or ')', so parsing
        // starts after the last one. From "42 (a) b) S 7 ..." the scan reads state S and parent 7.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

// Processes anywhere whose command line holds `needle`.
int processesWith(const std::string& needle) {
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        // An entry without a readable cmdline gives empty text and does not match. The same holds
        // for a process that has ended but is not yet reaped, since its cmdline reads as empty.
        std::ifstream cmd(e.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        // The kernel separates arguments with NUL bytes. As spaces, they let a needle such as
        // "/bin/sleep 987" match across two arguments.
        for (char& c : text)
            if (c == '\0') c = ' ';
        if (text.find(needle) != std::string::npos && e.path().filename() != std::to_string(::getpid()))
            ++count;
    }
    return count;
}

// Counts by name prefix whatever lies in the user's temporary directory, whoever made it, so an
// expected 0 also needs other programs to have no such folder there. Calling rfind with position 0
// can match only at the start, which makes it a prefix test.
int scratchFolders() {
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(tessiva::userTemporaryDirectory()))
        if (e.path().filename().string().rfind(std::string(tessiva::ArchiveScratch::prefix), 0) == 0) ++count;
    return count;
}

// Runs the body and gives the failure it threw, or nullopt when it returned normally. Other
// exceptions pass through, so they fail the test instead of looking like success.
std::optional<JavaFailure::Case> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const JavaFailure& f) {
        return f.which();
    }
    return std::nullopt;
}

// Tiny engines that misbehave, each a JAR of its own.
struct FakeEngines {
    // Owns the sources, classes and JARs on disk. The folder is deleted with this object, so the
    // paths in the map are good only while it lives.
    QTemporaryDir dir;
    QMap<QString, QString> jars;
};

// The function-local static builds the engines once, at the first call from whichever thread, and
// keeps them until the program ends. Building needs javac and jar, which are looked up by name.
const FakeEngines& fakes() {
    static const std::unique_ptr<FakeEngines> made = [] {
        auto f = std::make_unique<FakeEngines>();
        // The doubled backslash leaves \n as an escape inside the Java string literal, and javac
        // turns it into the line break. The printed header is therefore 21 bytes long.
        const QString header = QStringLiteral("==== Input.java ====\\n");
        // Sized fills its output with 'x' after the header up to an exact total. Grandchild starts
        // a sleep that inherits its standard output, prints a good answer and exits with 0, so the
        // pipe stays open after the engine itself is gone.
        const QMap<QString, QString> sources = {
            {"Silent.java", "public class Silent { public static void main(String[] a) {} }"},
            {"Fails.java", "public class Fails { public static void main(String[] a) { System.exit(1); } }"},
            {"NoHeader.java",
             "public class NoHeader { public static void main(String[] a) { System.out.print(\"class X "
             "{}\\n\"); } }"},
            {"Sized.java",
             "public class Sized { public static void main(String[] a) throws Exception { "
             "int total = 2097152 + Integer.parseInt(System.getProperty(\"extra\", \"0\")); "
             "String h = \"" +
                 header +
                 "\"; byte[] b = new byte[total]; "
                 "byte[] hb = h.getBytes(\"UTF-8\"); System.arraycopy(hb, 0, b, 0, hb.length); "
                 "for (int i = hb.length; i < total; i++) b[i] = 'x'; "
                 "System.out.write(b); System.out.flush(); } }"},
            {"Forever.java",
             "public class Forever { public static void main(String[] a) throws Exception { "
             "Thread.sleep(1000000); } }"},
            {"Grandchild.java",
             "public class Grandchild { public static void main(String[] a) throws Exception { "
             "new ProcessBuilder(\"/bin/sleep\", "
             "\"987\").redirectOutput(ProcessBuilder.Redirect.INHERIT).start(); "
             "System.out.print(\"" +
                 header + "class Input {}\\n\"); System.out.flush(); System.exit(0); } }"},
        };
        const QString classes = f->dir.filePath(QStringLiteral("classes"));
        javac(f->dir.path(), sources, classes);
        // Sized is left out here because it is packed further down, together with the launchers
        // that set its byte count.
        for (const char* name : {"Silent", "Fails", "NoHeader", "Forever", "Grandchild"}) {
            const QString jarFile = f->dir.filePath(QString::fromLatin1(name) + QStringLiteral(".jar"));
            // The class is packed at the root of the JAR and named as its main class, so the JAR
            // can be started without naming a class.
            run(QStringLiteral("jar"), {QStringLiteral("--create"), QStringLiteral("--file"), jarFile,
                                        QStringLiteral("--main-class"), QString::fromLatin1(name),
                                        QStringLiteral("-C"), classes, QString::fromLatin1(name) + ".class"});
            f->jars[QString::fromLatin1(name)] = jarFile;
        }
        // The sized engine reads its extra byte count from a property set in
        // the JAR's manifest launcher: two launchers, one per size.
        for (const auto& [name, extra] : {std::pair{"Exact", "0"}, std::pair{"Over", "1"}}) {
            // The property must be set before Sized.main reads it. "0" gives 2097152 bytes of
            // output and "1" gives 2097153.
            const QString launcher = QStringLiteral(
                                         "public class %1 { public static void main(String[] a) throws "
                                         "Exception { System.setProperty(\"extra\", \"%2\"); "
                                         "Sized.main(a); } }")
                                         .arg(QString::fromLatin1(name), QString::fromLatin1(extra));
            // Each launcher has its own source root but compiles into the shared classes folder.
            // That folder is also the class path, where javac finds the Sized class compiled
            // above.
            javac(f->dir.path() + QStringLiteral("/") + name,
                  {{QString::fromLatin1(name) + ".java", launcher}}, classes, classes);
            const QString jarFile = f->dir.filePath(QString::fromLatin1(name) + QStringLiteral(".jar"));
            // The launcher calls Sized at run time, so both classes have to be in the JAR.
            run(QStringLiteral("jar"), {QStringLiteral("--create"), QStringLiteral("--file"), jarFile,
                                        QStringLiteral("--main-class"), QString::fromLatin1(name),
                                        QStringLiteral("-C"), classes, QString::fromLatin1(name) + ".class",
                                        QStringLiteral("-C"), classes, QStringLiteral("Sized.class")});
            f->jars[QString::fromLatin1(name)] = jarFile;
        }
        return f;
    }();
    return *made;
}

// Gives a fake engine's own digest, computed from the file as it lies on disk, to pass as the
// expected one.
QString digestOf(const QString& file) { return JavaDecompiler::sha256Hex(read(file)); }

// Runs a fake engine on the class file of Order. The fake's own digest is passed because the
// default one belongs to the shipped engine, and with that the run would be refused before the
// fake could misbehave.
QString runFake(const char* name, double timeout = 15) {
    const QString jarFile = fakes().jars.value(QString::fromLatin1(name));
    return JavaDecompiler::source(classBytes("com/acme/Order.class"), jarFile, timeout, digestOf(jarFile),
                                  JavaDecompiler::Roots::linux());
}

// Lays out a Java home with a release file and a stub bin/java. A null release leaves the file
// out, which is not the same as an empty one. The mode is set last because write creates the file
// with default permissions.
void makeHome(const QString& home, const QString& release, QFile::Permissions javaMode) {
    if (!release.isNull()) write(home + QStringLiteral("/release"), release.toUtf8());
    write(home + QStringLiteral("/bin/java"), "#!/bin/sh\n");
    QFile::setPermissions(home + QStringLiteral("/bin/java"), javaMode);
}

}  // namespace

TEST(JavaDecompilerTest, RuntimeSearchOnFixtureRoots) {
    QTemporaryDir dir;
    // This is mode 0755 and the next one is 0644, so the two differ only in the execute bits.
    const QFile::Permissions exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions plain =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QString system = dir.filePath(QStringLiteral("system"));
    const QString user = dir.filePath(QStringLiteral("user"));
    const QString bad = dir.filePath(QStringLiteral("bad"));
    // By path the homes in this folder sort as .hidden-25, aaa-8, jdk-21, temurin-17. The expected
    // answer is jdk-21, so the hidden folder and the 1.8 runtime must both be passed over.
    makeHome(system + QStringLiteral("/temurin-17"), QStringLiteral("JAVA_VERSION=\"17.0.2\"\n"), exec);
    makeHome(system + QStringLiteral("/jdk-21"), QStringLiteral("IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"21\"\n"),
             exec);
    makeHome(system + QStringLiteral("/.hidden-25"), QStringLiteral("JAVA_VERSION=\"25\"\n"), exec);
    makeHome(system + QStringLiteral("/aaa-8"), QStringLiteral("JAVA_VERSION=\"1.8.0_292\"\n"), exec);
    // Each home in this folder misses one requirement: a recent enough version, a release file, an
    // executable java, or quotes around the version. A search that finds nothing here has
    // therefore checked all four.
    makeHome(bad + QStringLiteral("/aaa-8"), QStringLiteral("JAVA_VERSION=\"1.8.0_292\"\n"), exec);
    makeHome(bad + QStringLiteral("/no-release"), QString(), exec);
    makeHome(bad + QStringLiteral("/not-executable"), QStringLiteral("JAVA_VERSION=\"21\"\n"), plain);
    makeHome(bad + QStringLiteral("/no-quote"), QStringLiteral("JAVA_VERSION=21\n"), exec);
    makeHome(user + QStringLiteral("/user-17"), QStringLiteral("JAVA_VERSION=\"17\"\n"), exec);
    makeHome(dir.filePath(QStringLiteral("ide/jbr")), QStringLiteral("JAVA_VERSION=\"17\"\n"), exec);

    using Roots = JavaDecompiler::Roots;
    struct Case {
        const char* name;
        // The first list holds folders whose subfolders are Java homes. The second holds homes
        // themselves, such as ide/jbr.
        Roots roots;
        std::optional<QString> expect;
    };
    const Case cases[] = {
        {"ascending path order", Roots{{system, user}, {}}, system + QStringLiteral("/jdk-21/bin/java")},
        {"the user's folder only when the system's has nothing", Roots{{bad, user}, {}},
         user + QStringLiteral("/user-17/bin/java")},
        {"bundled runtimes last",
         Roots{{bad, dir.filePath(QStringLiteral("missing"))}, {dir.filePath("ide/jbr")}},
         dir.filePath(QStringLiteral("ide/jbr/bin/java"))},
        {"none", Roots{{bad}, {}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(JavaDecompiler::runtime(c.roots), c.expect) << c.name;

    // The engine and its digest are the right ones here, so the missing runtime is the one thing
    // that can stop the run.
    EXPECT_EQ(failureOf([&] {
                  JavaDecompiler::source(classBytes("com/acme/Order.class"), fixtures().engine, 15,
                                         QString::fromLatin1(JavaDecompiler::digest), Roots{{bad}, {}});
              }),
              JavaFailure::missingRuntime);
}

// Uses the default roots and so depends on the machine: the first usable runtime must be the one
// under /usr/lib/jvm/default-java. The path is compared as found, without resolving links.
TEST(JavaDecompilerTest, RealRuntimeSearch) {
    EXPECT_EQ(JavaDecompiler::runtime(),
              std::optional<QString>(QStringLiteral("/usr/lib/jvm/default-java/bin/java")));
}

TEST(JavaDecompilerTest, ShippedEngineDecompilesOrderAndKeepsChinese) {
    // Stops the test at once on a different engine file, since the runs below use the default
    // digest and would end in an engine failure.
    ASSERT_EQ(digestOf(fixtures().engine), QString::fromLatin1(JavaDecompiler::digest));
    const QString order =
        JavaDecompiler::source(classBytes("com/acme/Order.class"), fixtures().engine, generousTimeout);
    EXPECT_TRUE(order.contains(QStringLiteral("class Order"))) << order.toStdString();
    EXPECT_TRUE(order.contains(QStringLiteral("find(")));
    // With (?m) the ^ matches at every line start, so this shows that the header line the engine
    // prints is gone from the returned source.
    EXPECT_FALSE(order.contains(QRegularExpression(QStringLiteral("(?m)^===="))));
    const QString service =
        JavaDecompiler::source(classBytes("com/acme/OrderService.class"), fixtures().engine, generousTimeout);
    EXPECT_TRUE(service.contains(QStringLiteral("\"密码\""))) << service.toStdString();
    EXPECT_TRUE(service.contains(QStringLiteral("名字(")));
    EXPECT_EQ(scratchFolders(), 0);
    EXPECT_TRUE(children().empty());
}

TEST(JavaDecompilerTest, ChildEnvironmentAndDescriptors) {
    // A descriptor of ours without close-on-exec must not reach the child.
    const QString marker = QDir::temp().filePath(QStringLiteral("java-decompiler-marker"));
    write(marker, "m");
    const int leaked = ::open(QFile::encodeName(marker).constData(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    auto result = std::async(std::launch::async, [] {
        return JavaDecompiler::source(classBytes("com/acme/Order.class"), fixtures().engine, generousTimeout);
    });
    std::optional<pid_t> child;
    // Until the runtime is seen (however long a loaded machine takes to start it) or the run
    // has ended without it being seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // wait_for is also the pause between polls, 5 ms each, and ends the loop early when the run
    // finishes or throws.
    while (!child && std::chrono::steady_clock::now() < until &&
           result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        // The child is recognised by the class file on its command line. A child that has been
        // forked but has not yet started Java still shows this test's own command line, and its
        // environment and descriptors would be the wrong ones to check.
        for (pid_t pid : children())
            if (testsupport::readFile("/proc/" + std::to_string(pid) + "/cmdline").find("Input.class") !=
                std::string::npos)
                child = pid;
    }
    ASSERT_TRUE(child);
    const std::string proc = "/proc/" + std::to_string(*child);
    std::ifstream environ(proc + "/environ");
    std::string all((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    std::map<std::string, std::string> values;
    size_t start = 0;
    // The block holds NAME=value pairs, each ended by a NUL. From "A=1\0B=2\0" the first pass
    // takes "A=1" and moves start from 0 to 4. If the last NUL is missing, substr stops at the end
    // of the text and the loop ends.
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        const std::string pair = all.substr(start, end - start);
        names.insert(pair.substr(0, pair.find('=')));
        values[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
        start = end == std::string::npos ? all.size() : end + 1;
    }
    // The whole set is compared, so one variable inherited from the test's own environment is
    // enough to fail.
    EXPECT_EQ(names, (std::set<std::string>{"HOME", "TMPDIR", "PATH", "LANG"}));
    EXPECT_EQ(values["PATH"], "/usr/bin:/bin");
    EXPECT_EQ(values["LANG"], "C.UTF-8");
    // Home and temporary folder are the same workspace folder, so files Java puts in either place
    // land there.
    EXPECT_EQ(values["HOME"], values["TMPDIR"]);
    EXPECT_NE(values["HOME"].find("Nubrak-Workspace-"), std::string::npos);
    // The error_code form gives an empty path instead of throwing if the descriptor or the process
    // is gone, and the comparisons below then fail with a message.
    auto target = [&](int fd) {
        std::error_code error;
        return std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd), error).string();
    };
    EXPECT_EQ(target(0), "/dev/null");
    EXPECT_EQ(target(2), "/dev/null");
    // The link of a pipe reads like "pipe:[12345]", so only its start is compared.
    EXPECT_EQ(target(1).rfind("pipe:", 0), 0u) << target(1);
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(proc + "/fd", error)) {
        std::error_code ignored;
        const std::string to = std::filesystem::read_symlink(e.path(), ignored).string();
        EXPECT_EQ(to.find("java-decompiler-marker"), std::string::npos) << e.path() << " -> " << to;
    }
    // get waits for the run to end and rethrows what it threw. It has to come before the two
    // cleanup checks below, which hold only after the run is over.
    EXPECT_TRUE(result.get().contains(QStringLiteral("class Order")));
    ::close(leaked);
    QFile::remove(marker);
    EXPECT_EQ(scratchFolders(), 0);
    EXPECT_TRUE(children().empty());
}

// Runs each fake engine and compares how the run ends, with nullopt standing for success.
// Leftovers are checked after each engine, so the trace names the one to blame.
TEST(JavaDecompilerTest, FakeEnginesTable) {
    struct Case {
        const char* engine;
        double timeout;
        std::optional<JavaFailure::Case> expect;
    };
    // No output, exit code 1 and a missing header all count as engine failures. Exactly 2097152
    // bytes pass and one more is too many. Grandchild exits with 0 in good time, but its sleep
    // keeps the pipe open, so the output does not end before the limit of 2.
    const Case cases[] = {
        {"Silent", 15, JavaFailure::engine},     {"Fails", 15, JavaFailure::engine},
        {"NoHeader", 15, JavaFailure::engine},   {"Exact", 15, std::nullopt},
        {"Over", 15, JavaFailure::size},         {"Forever", 1, JavaFailure::timeout},
        {"Grandchild", 2, JavaFailure::timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        QString result;
        EXPECT_EQ(failureOf([&] { result = runFake(c.engine, c.timeout); }), c.expect);
        if (!c.expect) {
            // The header is cut off, which leaves 2097152 - 21 = 2097131. The text is ASCII, so
            // the count of characters equals the count of bytes.
            EXPECT_EQ(result.size(), 2097152 - qsizetype(std::strlen("==== Input.java ====\n")));
        }
        EXPECT_EQ(scratchFolders(), 0);
        EXPECT_TRUE(children().empty());
    }
    // The group was sent SIGKILL; a loaded machine may take a moment to let it go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processesWith("/bin/sleep 987") != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // children() cannot see this process, because it gets another parent once the engine exits. It
    // is looked for by its command line instead.
    EXPECT_EQ(processesWith("/bin/sleep 987"), 0) << "the grandchild went with its group";
}

TEST(JavaDecompilerTest, AlteredEngineNeverStarts) {
    QTemporaryDir dir;
    QByteArray bytes = read(fixtures().engine);
    // Flips one bit in the middle of the JAR. The size stays the same, so the content has to be
    // examined to notice the change.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    const QString altered = dir.filePath(QStringLiteral("java-decompiler.jar"));
    write(altered, bytes);
    EXPECT_EQ(failureOf([&] { JavaDecompiler::source(classBytes("com/acme/Order.class"), altered); }),
              JavaFailure::engine);
    // An engine file that does not exist is reported with the same case as an altered one.
    EXPECT_EQ(failureOf([&] {
                  JavaDecompiler::source(classBytes("com/acme/Order.class"), dir.filePath("none.jar"));
              }),
              JavaFailure::engine);
    // Bytes that are not a class file fail in the class reader before anything runs.
    EXPECT_EQ(failureOf([&] { JavaDecompiler::source(QByteArray("nope"), fixtures().engine); }),
              JavaFailure::invalid);
    EXPECT_EQ(scratchFolders(), 0);
    EXPECT_TRUE(children().empty());
}

// Cancels a run from another thread and checks that it ends with CancellationError and leaves
// nothing behind. Forever sleeps 1000 seconds and the run's own timeout is 15, so the cancel after
// one second comes first.
TEST(JavaDecompilerTest, CancelDuringARun) {
    tessiva::CancellationToken token;
    std::atomic<bool> cancelled{false};
    std::thread worker([&] {
        try {
            // The token reaches the run through the context of the worker thread, not as an
            // argument. Other exceptions are swallowed because one leaving a thread function would
            // end the program, and cancelled then stays false and fails the test.
            tessiva::Task::cancellationContext().withValue(token, [] { runFake("Forever"); });
        } catch (const tessiva::CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(children().empty()) << "the child runs";
    token.cancel();
    // The join comes before the checks, since the flag and the cleanup are the worker's doing.
    worker.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(scratchFolders(), 0);
    EXPECT_TRUE(children().empty());
}
