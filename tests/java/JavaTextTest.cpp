#include <optional>

#include "JavaFixtures.h"
#include "java/JavaFailure.h"
#include "java/JavaText.h"

using halvern::JavaFailure;
using halvern::JavaText;
using namespace java_fixtures;

namespace {

const QString B = QString(6, QChar(0x2022));
const QString SB = QStringLiteral(" ") + B;

std::optional<JavaFailure::Case> failureOf(const QByteArray& data, const QString& path) {
    try {
        JavaText text(data, path);
    } catch (const JavaFailure& f) {
        return f.which();
    }
    return std::nullopt;
}

}  // namespace

TEST(JavaTextTest, SupportsTable) {
    const std::pair<const char*, bool> cases[] = {
        {"config/application.YML", true},
        {"META-INF/services/java.sql.Driver", true},
        {"conf/.env", true},
        {"meta-inf/services/x", false},
        {"lib/a.jar", false},
        {"a/B.class", false},
        {"x.toml", true},
        {"README", false},
        {"x.Properties", true},
    };
    for (const auto& [path, expect] : cases)
        EXPECT_EQ(JavaText::supports(QString::fromUtf8(path)), expect) << path;
}

TEST(JavaTextTest, MaskingTable) {
    struct Case {
        const char* name;
        QByteArray data;
        const char* path;
        QString hidden;
        bool sensitive;
        std::optional<QString> formatted = std::nullopt;
    };
    const QString pem = QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n");
    const Case cases[] = {
        {"properties password", "spring.datasource.password=hunter2\nserver.port=8080", "a.properties",
         QStringLiteral("spring.datasource.password=") + SB + QStringLiteral("\nserver.port=8080"), true},
        {"yaml nested block", "secret:\n  a: 1\n    b: 2\n\n  c: 3\nserver:\n  port: 1", "a.yml",
         QStringLiteral("secret:") + SB + QStringLiteral("\n  ") + B + QStringLiteral("\n    ") + B +
             QStringLiteral("\n\n  ") + B + QStringLiteral("\nserver:\n  port: 1"),
         true},
        {"backslash continuation", "db.password=a\\\n  b\\\n  c\nx=1", "a.properties",
         QStringLiteral("db.password=") + SB + QStringLiteral("\n  ") + B + QStringLiteral("\n  ") + B +
             QStringLiteral("\nx=1"),
         true},
        {"JDBC URL", "jdbc:mysql://app:pw@db/x\nok", "a.txt",
         QStringLiteral("jdbc:") + SB + QStringLiteral("\nok"), true},
        {"bare token line", "  token\nplain", "a.conf", QStringLiteral("  ") + B + QStringLiteral("\nplain"),
         true},
        {"long key", QByteArray(130, 'k') + "password=1", "a.properties", B, true},
        {"odd key characters", "db/password=1", "a.properties", B, true},
        {"pwd word", "my pwd=1\nupwd=2", "a.ini", QStringLiteral("my pwd=") + SB + QStringLiteral("\nupwd=2"),
         true},
        {"chinese", "说明: 密码是 1", "a.md", QStringLiteral("说明:") + SB, true},
        {"crlf", "a=1\r\ntoken=2\r\n", "a.properties",
         QStringLiteral("a=1\ntoken=") + SB + QStringLiteral("\n"), true},
        {"no match", "server.port=8080\n", "a.properties", QStringLiteral("server.port=8080\n"), false},
        {"json sorted and masked",
         R"({"user":"app","password":"x","n":{"apiKey":5,"list":["token here",1]}})", "a.json",
         QStringLiteral("{\n  \"n\" : {\n    \"apiKey\" : \"") + B +
             QStringLiteral("\",\n    \"list\" : [\n      \"") + B +
             QStringLiteral("\",\n      1\n    ]\n  },\n  \"password\" : \"") + B +
             QStringLiteral("\",\n  \"user\" : \"app\"\n}"),
         true,
         QStringLiteral(
             "{\n  \"n\" : {\n    \"apiKey\" : 5,\n    \"list\" : [\n      \"token here\",\n      1\n    "
             "]\n  },\n  \"password\" : \"x\",\n  \"user\" : \"app\"\n}")},
        {"json big id and slash, last key wins",
         R"({"id":1234567890123456789,"url":"a/b","id":9007199254740993})", "a.json",
         QStringLiteral("{\n  \"id\" : 9007199254740993,\n  \"url\" : \"a/b\"\n}"), false,
         QStringLiteral("{\n  \"id\" : 9007199254740993,\n  \"url\" : \"a/b\"\n}")},
        {"json nineteen digits", R"([1234567890123456789])", "a.json",
         QStringLiteral("[\n  1234567890123456789\n]"), false, QStringLiteral("[\n  1234567890123456789\n]")},
        {"json bare string", R"("password")", "a.json", JavaText::notice, true},
        {"xml with secret", "<a><password>x</password></a>", "a.xml", JavaText::notice, true,
         QStringLiteral("<a>\n    <password>x</password>\n</a>\n")},
        {"xml with doctype", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hosts\">]><a>&e;</a>", "a.xml",
         QStringLiteral("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hosts\">]><a>&e;</a>"), false},
        {"pem block", pem.toUtf8(), "key.txt", JavaText::notice, true},
        {"manifest", "Main-Class: a\nX-Token: 1\n", "META-INF/MANIFEST.MF", JavaText::notice, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JavaText text(c.data, QString::fromUtf8(c.path));
        EXPECT_EQ(text.hidden(), c.hidden);
        EXPECT_EQ(text.sensitive(), c.sensitive);
        EXPECT_EQ(text.formatted(), c.formatted);
        EXPECT_EQ(text.original(), QString::fromUtf8(c.data));
    }
}

TEST(JavaTextTest, FixtureConfigurationFiles) {
    const JavaText yml(read(fixtures().classFile(QStringLiteral("application.yml"))),
                       QStringLiteral("application.yml"));
    EXPECT_TRUE(yml.sensitive());
    EXPECT_EQ(yml.language(), QStringLiteral("yml"));
    EXPECT_EQ(yml.hidden(),
              QStringLiteral("spring:\n  datasource:\n    url: jdbc:mysql://db/app\n    password:") + SB +
                  QStringLiteral("\nserver:\n  port: 8080\n"));
    const JavaText properties(read(fixtures().classFile(QStringLiteral("config/application-dev.properties"))),
                              QStringLiteral("config/application-dev.properties"));
    EXPECT_EQ(properties.hidden(),
              QStringLiteral("db.user=app\ndb.password=") + SB + QStringLiteral("\nserver.port=8081\n"));
}

TEST(JavaTextTest, DecodingAndLimitsTable) {
    const QByteArray latin1("name=Caf\xE9\n");
    QByteArray utf16 = QByteArray("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("key=值")) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    QByteArray utf16be = QByteArray("\xFE\xFF", 2);
    for (QChar c : QStringLiteral("a=1")) {
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xFF);
    }
    struct Case {
        const char* name;
        QByteArray data;
        const char* path;
        std::optional<JavaFailure::Case> expect;
        QString original;
    };
    const Case cases[] = {
        {"latin-1 properties", latin1, "a.properties", std::nullopt, QStringLiteral("name=Café\n")},
        {"latin-1 bytes as yml", latin1, "a.yml", JavaFailure::unsupported, {}},
        {"utf-16 le with mark", utf16, "a.txt", std::nullopt, QStringLiteral("key=值")},
        {"utf-16 be with mark", utf16be, "a.txt", std::nullopt, QStringLiteral("a=1")},
        {"NUL", QByteArray("a\0b", 3), "a.txt", JavaFailure::unsupported, {}},
        {"exactly 1 MiB", QByteArray(1048576, 'a'), "a.txt", std::nullopt, QString(1048576, u'a')},
        {"1 MiB and one byte", QByteArray(1048577, 'a'), "a.txt", JavaFailure::size, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.data, QString::fromUtf8(c.path)), c.expect);
        if (!c.expect) {
            EXPECT_EQ(JavaText(c.data, QString::fromUtf8(c.path)).original(), c.original);
        }
    }
}
