/*
 * Drives the reader pages of a real window, opened on a small JAR built for these tests, and
 * checks what a user would see, search, copy and save. Each test makes its own window, requires
 * that it loaded, and then goes through one helper that opens a page by its path and waits for
 * text or an error. Widgets are found by object name, so those names and the Chinese labels are
 * part of what is tested. Pages opened in one window share one session, and the back and Escape
 * steps depend on the order in which they were opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include "JavaViewsFixtures.h"
#include "java/views/CodePane.h"
#include "java/views/JavaCodeView.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaViewParts.h"
#include "java/views/JavaWorkspace.h"
#include "support/Isolation.h"
#include "support/qt/ScriptedPresenter.h"

using namespace halvern;
using namespace javaviews;

namespace {

// The session is dereferenced unchecked, so a caller must assert `open.loaded` first. The reader
// is taken straight after `open()`, before any events run, so the workspace must put the new page
// in place within that call. Null means there is no Java workspace or no reader in it.
JavaReader* openPage(OpenJar& open, const QString& path, std::optional<JavaMember> method = std::nullopt) {
    open.session()->open(path, std::move(method), {});
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    JavaReader* reader = host ? host->reader() : nullptr;
    if (!reader) return nullptr;
    // An error ends the wait as well as text does, and the result of the wait is dropped. A
    // returned reader may therefore hold an error or, after 60 s, nothing at all, which is why
    // callers check it further.
    qttest::waitFor([&] { return !reader->display().isEmpty() || reader->error(); }, 60000);
    return reader;
}

// Gives null when no button has that name, and most callers use the result at once, so renaming an
// object in the views stops these tests. Where several buttons share a name, as the related
// classes do, it gives just one of them.
QToolButton* button(JavaReader* reader, const char* name) {
    return reader->findChild<QToolButton*>(QString::fromLatin1(name));
}

// The texts are kept in the order `findChildren` gives and are not sorted, so a comparison with a
// list checks the order too.
QStringList related(JavaReader* reader) {
    QStringList out;
    for (auto* b : reader->findChildren<QToolButton*>(QStringLiteral("java.reader.related")))
        out << b->text();
    return out;
}

// A name alone is not enough: Order has find(String) and find(Long), which differ only in their
// descriptors. The result points into `item`, whose `parsed` must be set, and is usable only as
// long as that item is.
const JavaMember* memberNamed(const JavaItem& item, const char* name, const char* descriptor) {
    for (const JavaMember& m : item.parsed->members)
        if (m.name == name && m.descriptor == descriptor) return &m;
    return nullptr;
}

}  // namespace

TEST(JavaReaderTest, ClassPage) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    JavaReader* reader = openPage(open, QStringLiteral("com/acme/OrderService.class"));
    ASSERT_NE(reader, nullptr);
    // The streamed message is evaluated only when the assertion fails, so the error is
    // dereferenced only when there is one.
    ASSERT_FALSE(reader->error()) << reader->error()->toStdString();
    EXPECT_TRUE(reader->source().contains(QStringLiteral("class OrderService")));
    EXPECT_EQ(button(reader, "java.reader.back")->text(), QStringLiteral("返回列表"));
    EXPECT_TRUE(button(reader, "java.reader.export")->isVisible());
    auto* version = reader->findChild<QLabel*>(QStringLiteral("java.reader.version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Java 17 · 类"));
    // The return-type-only Order links, in code-point order with Customer.
    EXPECT_EQ(related(reader), (QStringList{"Customer", "Order"}));
    // Links map the simple name as it stands in the source to the path of the class file inside
    // the JAR.
    EXPECT_EQ(reader->links().value(QStringLiteral("Order")), QStringLiteral("com/acme/Order.class"));

    // Following a related class: the page goes on, "上一页" leads back.
    button(reader, "java.reader.related")->click();
    // The click put another reader in the workspace, so it is fetched again. The old pointer
    // serves only for the comparison of addresses below.
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    JavaReader* next = host->reader();
    ASSERT_NE(next, reader);
    EXPECT_EQ(next->page().path, QStringLiteral("com/acme/Customer.class"));
    EXPECT_EQ(button(next, "java.reader.back")->text(), QStringLiteral("上一页"));
}

TEST(JavaReaderTest, FindAndJump) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    JavaReader* reader = openPage(open, QStringLiteral("com/acme/Order.class"));
    ASSERT_NE(reader, nullptr);
    ASSERT_FALSE(reader->source().isEmpty());
    const QString source = reader->source();
    QLineEdit* field = reader->searchField();
    field->setFocus();
    // Typed in capitals while the source has "Order", so the match has to ignore case. Typing
    // alone must already select the first hit, before Return is pressed.
    QTest::keyClicks(field, QStringLiteral("ORDER"));
    const qsizetype first = source.indexOf(QStringLiteral("order"), 0, Qt::CaseInsensitive);
    ASSERT_TRUE(reader->selection());
    EXPECT_EQ(reader->selection()->location, first);
    std::vector<qsizetype> hits;
    // The expected hits are worked out here from the source, apart from the reader's own search.
    // Each search starts one past the last hit and the loop ends when `indexOf` gives -1.
    for (qsizetype at = first; at >= 0;
         at = source.indexOf(QStringLiteral("order"), at + 1, Qt::CaseInsensitive))
        hits.push_back(at);
    // With a single hit, Return would stay in place and the loop below would prove nothing.
    ASSERT_GE(hits.size(), 2u);
    // The first hit is already selected, so press k must land on hit k, and the last press wraps
    // round. With three hits the presses give hits[1], hits[2] and then hits[0].
    for (size_t k = 1; k <= hits.size(); ++k) {
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(reader->selection()->location, hits[k % hits.size()]) << k;
    }
    EXPECT_EQ(reader->codeView()->pane()->selectedText(), *reader->selection());
    // Without this the new keys would be added after "ORDER".
    field->clear();
    QTest::keyClicks(field, QStringLiteral("nowhere-to-be-found"));
    EXPECT_EQ(reader->notice(), QStringLiteral("未找到"));
    EXPECT_FALSE(reader->selection());
    reader->setTerm(QString());
    EXPECT_TRUE(reader->notice().isEmpty());

    // Jumps: find(Long) up to its "{"; the generic method is not found.
    const JavaItem& item = *reader->item();
    // The descriptor picks the overload that takes a Long and returns an Order.
    const JavaMember* byLong = memberNamed(item, "find", "(Ljava/lang/Long;)Lcom/acme/Order;");
    ASSERT_NE(byLong, nullptr);
    reader->jump(*byLong, *item.parsed);
    ASSERT_TRUE(reader->selection());
    // The selection is a location and a length in the source, so it can be cut straight out of the
    // copy taken above. The start is compared after trimming because leading space may be
    // selected, but the brace must be the very last character.
    const QString declaration = source.mid(reader->selection()->location, reader->selection()->length);
    EXPECT_TRUE(declaration.trimmed().startsWith(QStringLiteral("public Order find(")));
    EXPECT_TRUE(declaration.endsWith(QLatin1Char('{')));
    EXPECT_EQ(reader->selectedMethod(), byLong->identity());
    // Descriptors hold erased types: T becomes Object and Class<T> becomes Class.
    const JavaMember* generic = memberNamed(item, "read", "(Ljava/lang/Class;)Ljava/lang/Object;");
    ASSERT_NE(generic, nullptr);
    // The selection from find(Long) is still there at this point, so the checks below also show
    // that a failed jump drops it.
    reader->jump(*generic, *item.parsed);
    EXPECT_EQ(reader->notice(), QStringLiteral("未定位到声明"));
    EXPECT_FALSE(reader->selection());

    // A page opened at a member selects it once the source is there.
    JavaReader* atMember = openPage(open, QStringLiteral("com/acme/Order.class"), *byLong);
    ASSERT_NE(atMember, nullptr);
    // `openPage` returns as soon as text is shown, and the selection may follow later, so it needs
    // a wait of its own.
    ASSERT_TRUE(qttest::waitFor([&] { return atMember->selection().has_value(); }, 60000));
    EXPECT_EQ(atMember->selectedMethod(), byLong->identity());
}

TEST(JavaReaderTest, TextPages) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    JavaReader* yml = openPage(open, QStringLiteral("application.yml"));
    ASSERT_NE(yml, nullptr);
    QToolButton* reveal = button(yml, "java.reader.reveal");
    QToolButton* format = button(yml, "java.reader.format");
    EXPECT_FALSE(yml->display().contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(reveal->isVisible());
    EXPECT_EQ(reveal->text(), QStringLiteral("显示敏感值"));
    EXPECT_FALSE(format->isVisible());
    EXPECT_FALSE(button(yml, "java.reader.export")->isVisible());
    // The copy button copies what is shown: the masked text.
    button(yml, "java.reader.copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), yml->display());
    // Sets a term so that the empty search field checked after the click shows that revealing
    // clears the search. The term does occur in the text, which has lines from line0 to line39.
    yml->setTerm(QStringLiteral("line"));
    reveal->click();
    EXPECT_TRUE(yml->display().contains(QStringLiteral("hunter2")));
    EXPECT_EQ(reveal->text(), QStringLiteral("隐藏敏感值"));
    EXPECT_TRUE(yml->searchField()->text().isEmpty());
    EXPECT_FALSE(format->isVisible());  // a YAML text has no formatted form

    JavaReader* secret = openPage(open, QStringLiteral("secret.json"));
    ASSERT_NE(secret, nullptr);
    format = button(secret, "java.reader.format");
    // While the values are masked there is no format button; it appears once they are revealed.
    EXPECT_FALSE(format->isVisible());
    button(secret, "java.reader.reveal")->click();
    ASSERT_TRUE(format->isVisible());
    // The label names the form a click leads to, not the one on screen: the formatted text is
    // shown and the button offers the original.
    EXPECT_EQ(format->text(), QStringLiteral("原文"));
    format->click();
    EXPECT_EQ(format->text(), QStringLiteral("格式化"));
    // The unformatted form must match the text written into the JAR character for character.
    EXPECT_EQ(secret->display(), QStringLiteral("{\"user\":\"a\",\"password\":\"hunter2\"}"));

    JavaReader* plain = openPage(open, QStringLiteral("plain.json"));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(button(plain, "java.reader.reveal")->isVisible());
    EXPECT_TRUE(button(plain, "java.reader.format")->isVisible());
    EXPECT_TRUE(plain->display().contains(QLatin1Char('\n')));  // formatted

    // Escape clears the search first, then goes back.
    plain->setFocus();
    plain->setTerm(QStringLiteral("name"));
    QTest::keyClick(plain->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(plain->searchField()->text().isEmpty());
    EXPECT_TRUE(open.session()->reader().has_value());
    // Copied before the second Escape, since going back may change the list. It has an entry
    // because two other pages were opened before this one.
    const QString prior = open.session()->prior().back().path;
    QTest::keyClick(plain->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(open.session()->reader().has_value());
    EXPECT_EQ(open.session()->reader()->path, prior);
}

TEST(JavaReaderTest, Export) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    JavaReader* reader = openPage(open, QStringLiteral("com/acme/Order.class"));
    ASSERT_NE(reader, nullptr);
    ASSERT_FALSE(reader->source().isEmpty());
    QTemporaryDir folder;
    QString proposed;
    // The chooser below captures this by reference, so giving it a new value later redirects the
    // next export without installing another chooser.
    QString target = folder.filePath(QStringLiteral("Order.java"));
    // `chooseExportFile()` gives a reference to a function shared by all readers. The old one is
    // kept and put back at the end, because the replacement refers to locals of this test.
    auto saved = JavaReader::chooseExportFile();
    JavaReader::chooseExportFile() = [&](QWidget*, const QString& name) {
        proposed = name;
        return target;
    };
    // The file is read right after the click, so the export has to be finished when the click
    // returns.
    button(reader, "java.reader.export")->click();
    EXPECT_EQ(proposed, QStringLiteral("Order.java"));
    EXPECT_EQ(java_fixtures::read(target), reader->source().toUtf8());

    // A folder that cannot be written: the failure alert, the source unchanged.
    ScopedPresenter presenter;
    // The parent folders do not exist, so the file cannot be created even by root.
    target = folder.filePath(QStringLiteral("missing/folder/Order.java"));
    const QString source = reader->source();
    button(reader, "java.reader.export")->click();
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts.front().messageText, QStringLiteral("导出失败"));
    EXPECT_EQ(reader->source(), source);

    // Into a read-only folder, run as an unprivileged user (root writes anywhere).
    const QString closed =
        QStringLiteral("/tmp/java-views-export-%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QDir().mkpath(closed));
    // Mode 0555 lets others list and enter the folder but not create files in it, so the write
    // itself is what fails. The process id in the name keeps runs at the same time apart.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0555), 0);
    target = closed + QStringLiteral("/Order.java");
    // The presenter inside starts with no alerts, while the outer one already holds the alert from
    // the missing folder. The result is 0 only for exactly one alert with the expected text.
    const int status = testsupport::runAsNobody([&] {
        ScopedPresenter own;
        reader->exportSource();
        return own->alerts.size() == 1 && own->alerts.front().messageText == QStringLiteral("导出失败") ? 0
                                                                                                        : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(QFile::exists(target));
    QDir(closed).removeRecursively();
    JavaReader::chooseExportFile() = saved;
}
