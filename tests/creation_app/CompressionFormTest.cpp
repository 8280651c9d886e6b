/*
 * Tests the model behind the compression dialog: the name it proposes, how name and format move
 * together, how volume fields are parsed, which validation message wins, and how background audits
 * reach the form. Tests that need files build a form over items in a throwaway Tree, set fields or
 * call setters as the dialog would, and compare the resulting state. Stored settings are pinned
 * before the form is built, because the expected values depend on them. The audit tests swap the
 * shared runner for one they can hold back, then turn the event loop until a result arrives or is
 * shown to have been dropped.
 */
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "CreationAppFixtures.h"
#include "creation/HalvernCompressionForm.h"
#include "foundation/HalvernText.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScopedSetting.h"

using halvern::CompressionInputAudit;
using halvern::CompressionPurpose;
using halvern::HalvernCompressionForm;
using qttest::ScopedSetting;

namespace {

// Owns the temporary folder that the URLs point into. It must outlive the form using those URLs,
// so the tests declare it first.
struct Tree {
    QTemporaryDir dir;
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Calling this twice with one name is fine: mkpath succeeds on an existing folder and the same
    // URL comes back.
    QUrl folder(const QString& name) const {
        QDir(dir.path()).mkpath(name);
        return QUrl::fromLocalFile(path(name));
    }
    // A second call with the same name truncates and rewrites the file. The data is flushed when f
    // is destroyed, which happens before the caller gets to use the URL. The parent folder is not
    // created here.
    QUrl file(const QString& name, const QByteArray& bytes = "x") const {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(path(name));
    }
};

// Ends on a failure as well as on a result, so true does not by itself mean that audit holds a
// value. False means that waitFor's time ran out.
bool auditDone(HalvernCompressionForm& form) {
    return creationtest::waitFor([&] { return form.audit.has_value() || !form.auditFailure.isEmpty(); });
}

// Restores the real audit whatever a test installed.
struct RunnerGuard {
    // The runner is reached through a reference shared by the forms, so this copy has to be taken
    // before the test installs its own.
    HalvernCompressionForm::AuditRunner saved = HalvernCompressionForm::auditRunner();
    // A destructor does this so the real runner also comes back when a failed ASSERT leaves the
    // test early.
    ~RunnerGuard() { HalvernCompressionForm::auditRunner() = saved; }
};

}  // namespace

TEST(CompressionForm, ProposedNames) {
    Tree t;
    ScopedSetting purpose("defaultPurpose", QJsonValue("general"));
    ScopedSetting fmt("defaultFormat", QJsonValue("zip"));
    struct Case {
        QList<QUrl> items;
        QString expected;
    };
    // Only the last suffix of a single file is dropped: report.final.pdf becomes report.final and
    // then gets .zip. The leading dot of .profile does not start a suffix, so that name stays
    // whole. Two items, or none, have no single name to borrow and get the general word instead.
    const Case cases[] = {
        {{t.folder("Photos")}, "Photos.zip"},
        {{t.file("report.final.pdf")}, "report.final.zip"},
        {{t.file("a.txt"), t.file("b.txt")}, halvern::halvernText("归档") + ".zip"},
        {{}, halvern::halvernText("归档") + ".zip"},
        {{t.file(".profile")}, ".profile.zip"},
    };
    for (const Case& c : cases) {
        HalvernCompressionForm form(c.items, true);
        EXPECT_EQ(form.filename, c.expected);
        // At the start the shown name and the generated one must agree.
        // RenamedNameSurvivesUpdateSources covers what happens once they part.
        EXPECT_EQ(form.generatedName, c.expected);
    }
}

TEST(CompressionForm, ChooseKeepsNameAndFormatInStep) {
    Tree t;
    ScopedSetting purpose("defaultPurpose", QJsonValue("general"));
    struct Case {
        QString from, name, to, expected;
    };
    // The old format's suffix is matched without regard to case and replaced, so Photos.ZIP
    // becomes Photos.7z, and a name without a suffix gains one. Photos.tar.gz is not cut when
    // leaving tgz; the new suffix is simply added after it.
    const Case cases[] = {
        {"zip", "Photos.ZIP", "7z", "Photos.7z"},
        {"zip", "Photos", "7z", "Photos.7z"},
        {"tgz", "Photos.tar.gz", "zip", "Photos.tar.gz.zip"},
        {"zip", "Photos.zip", "rar", "Photos.zip"},  // not creatable: ignored
        {"zip", "Photos.zip", "zip", "Photos.zip"},
    };
    for (const Case& c : cases) {
        HalvernCompressionForm form({t.folder("Photos")}, true);
        form.choose(c.from);
        // Written straight to the field after the first choose, which could otherwise have altered
        // the name the row wants to start from.
        form.filename = c.name;
        // Read after the first choose, so the comparison below covers just the second change of
        // format.
        const int level = form.level;
        form.choose(c.to);
        EXPECT_EQ(form.filename, c.expected) << c.name.toStdString() << " -> " << c.to.toStdString();
        EXPECT_EQ(form.level, level);
    }
}

TEST(CompressionForm, RenamedNameSurvivesUpdateSources) {
    Tree t;
    ScopedSetting purpose("defaultPurpose", QJsonValue("general"));
    HalvernCompressionForm renamed({t.folder("Photos")}, true);
    // Going through setFilename marks the name as the user's own, and later changes of sources
    // then leave it alone.
    renamed.setFilename("Holiday.zip");
    renamed.updateSources({t.folder("Photos"), t.file("b.txt")});
    EXPECT_EQ(renamed.filename, "Holiday.zip");

    HalvernCompressionForm following({t.folder("Photos")}, true);
    // Here nobody typed a name, so it is generated again on each change: two items give the
    // general name, and going back to one gives b.zip. The second step shows that a generated name
    // does not count as a typed one.
    following.updateSources({t.folder("Photos"), t.file("b.txt")});
    EXPECT_EQ(following.filename, halvern::halvernText("归档") + ".zip");
    following.updateSources({t.file("b.txt")});
    EXPECT_EQ(following.filename, "b.zip");
}

TEST(CompressionForm, VolumeParsing) {
    Tree t;
    struct Case {
        QString method, text;
        std::optional<int> mb, count;
    };
    // Both ranges include their ends: 1 to 2,000,000 for a size and 2 to 999 for a count. A
    // leading space or an exponent makes the text invalid, a plus sign does not, and a number too
    // large for an int gives no value rather than a wrapped one.
    const Case cases[] = {
        {"size", "2000000", 2000000, std::nullopt},
        {"size", "2000001", std::nullopt, std::nullopt},
        {"size", "0", std::nullopt, std::nullopt},
        {"size", " 100", std::nullopt, std::nullopt},
        {"size", "1e3", std::nullopt, std::nullopt},
        {"size", "+7", 7, std::nullopt},
        {"size", "99999999999999999999", std::nullopt, std::nullopt},
        {"count", "1", std::nullopt, std::nullopt},
        {"count", "1000", std::nullopt, std::nullopt},
        {"count", "2", std::nullopt, 2},
        {"count", "999", std::nullopt, 999},
    };
    for (const Case& c : cases) {
        HalvernCompressionForm form({t.file("a.txt")}, true);
        // The format has to be one that can be split; with tar both values stay empty, as
        // ValidationOrderAndTexts checks.
        form.choose("7z");
        form.split = true;
        // Just the field belonging to the chosen method is filled from the row, and the checks
        // below also require the other method's value to stay empty.
        form.splitMethod = c.method;
        (c.method == "size" ? form.partSize : form.partCount) = c.text;
        EXPECT_EQ(form.volumeMB(), c.mb) << c.text.toStdString();
        EXPECT_EQ(form.volumeCount(), c.count) << c.text.toStdString();
        // Text that yields no value must also stop the form, with the message that names the range
        // of the chosen method.
        if (!c.mb && !c.count) {
            ASSERT_TRUE(form.validation().has_value());
            EXPECT_EQ(*form.validation(),
                      halvern::halvernText(c.method == "size" ? "分卷大小须为 1 到 2,000,000 MiB 的整数。"
                                                              : "目标份数须为 2 到 999 的整数。"));
        }
    }
}

TEST(CompressionForm, ValidationOrderAndTexts) {
    Tree t;
    // With the windows purpose, validation reports a pending audit, which would hide the texts
    // expected here.
    ScopedSetting purpose("defaultPurpose", QJsonValue("general"));
    struct Case {
        const char* what;
        std::function<void(HalvernCompressionForm&)> set;
        std::optional<QString> expected;
    };
    auto text = [](const char* key) { return std::optional<QString>(halvern::halvernText(key)); };
    const Case cases[] = {
        {"no items", [](auto& f) { f.updateSources({}); }, text("请添加要压缩的文件或文件夹。")},
        {"empty name", [](auto& f) { f.filename = "  \n"; }, text("请输入有效的压缩包名称。")},
        {"dotdot", [](auto& f) { f.filename = ".."; }, text("请输入有效的压缩包名称。")},
        {"colon", [](auto& f) { f.filename = "a:b.zip"; }, text("请输入有效的压缩包名称。")},
        {"separate ignores name",
         [](auto& f) {
             // The slash would make this name invalid, but with separate archives the single name
             // is not used and so not checked.
             f.filename = "a/b";
             f.separate = true;
         },
         std::nullopt},
        {"no password", [](auto& f) { f.protect = true; }, text("请输入密码。")},
        {"mismatch",
         [](auto& f) {
             f.protect = true;
             f.password = "a";
             f.confirmation = "b";
         },
         text("两次输入的密码不同。")},
        {"zip é",
         [](auto& f) {
             // The é lies outside printable ASCII, so an encrypted ZIP refuses it. The next row
             // shows the same password passing with 7z.
             f.protect = true;
             f.password = f.confirmation = QString::fromUtf8("caf\u00e9");
         },
         text("加密 ZIP 需要可打印的 ASCII 密码；7-Zip 支持中文。")},
        {"7z é",
         [](auto& f) {
             f.choose("7z");
             f.protect = true;
             f.password = f.confirmation = QString::fromUtf8("caf\u00e9");
         },
         std::nullopt},
        {"7z line feed",
         [](auto& f) {
             // 7z takes characters beyond ASCII, yet a line break is still refused.
             f.choose("7z");
             f.protect = true;
             f.password = f.confirmation = "a\nb";
         },
         text("密码不能包含换行或空字符。")},
        {"tar ignores password and split",
         [](auto& f) {
             // The password is empty and the part size is 0, and either would stop a zip. Tar
             // offers neither option, so leftover values from another format must not block it.
             f.choose("tar");
             f.protect = true;
             f.split = true;
             f.partSize = "0";
         },
         std::nullopt},
        {"password before split",
         [](auto& f) {
             // Two things are wrong at once, which fixes the order: the password message comes
             // before the one about volumes.
             f.protect = true;
             f.split = true;
             f.partSize = "0";
         },
         text("请输入密码。")},
    };
    for (const Case& c : cases) {
        // A new form for each row keeps one row's changes out of the next.
        HalvernCompressionForm form({t.file("a.txt")}, true);
        c.set(form);
        EXPECT_EQ(form.validation(), c.expected) << c.what;
    }
    HalvernCompressionForm tar({t.file("a.txt")}, true);
    tar.choose("tar");
    tar.split = true;
    EXPECT_FALSE(tar.volumeMB());
    EXPECT_FALSE(tar.volumeCount());
}

TEST(CompressionForm, WindowsPurposeWaitsForTheAudit) {
    Tree t;
    RunnerGuard guard;
    ScopedSetting purpose("defaultPurpose", QJsonValue("windows"));
    std::atomic<bool> release{false};
    // Holds the audit until release is set and then runs the real one, which was captured by
    // value. This wait happens away from the test's thread; otherwise the form could not be
    // examined while the audit is pending.
    HalvernCompressionForm::auditRunner() = [&release, saved = guard.saved](const QStringList& s, bool w,
                                                                            bool m, const QStringList& r) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return saved(s, w, m, r);
    };
    HalvernCompressionForm form({t.file("con.txt")}, true);
    qttest::spin(50);
    // Under this purpose a pending audit blocks the form, so an archive cannot be started before
    // the names have been checked.
    EXPECT_EQ(form.validation(), halvern::halvernText("正在检查所选内容。"));
    EXPECT_EQ(form.compatibilitySummary(), halvern::halvernText("正在读取文件…"));
    release = true;
    ASSERT_TRUE(auditDone(form));
    // The audit reports one warning, con being a reserved device name on Windows, yet validation
    // passes: warnings inform and do not block.
    EXPECT_EQ(form.validation(), std::nullopt);
    EXPECT_EQ(form.audit->warningCount, 1);
    EXPECT_EQ(form.compatibilitySummary(),
              halvern::halvernFormat("已检查 %lld 项，发现 %lld 项名称或路径提示", 1LL, 1LL));
}

TEST(CompressionForm, SlowAuditAfterPurposeChangeNeverShown) {
    Tree t;
    RunnerGuard guard;
    ScopedSetting purpose("defaultPurpose", QJsonValue("general"));
    std::atomic<bool> releaseFirst{false};
    // The two answers carry different numbers, 111 for the general request and 222 for the windows
    // one, so the assertions can tell whose result the form shows.
    HalvernCompressionForm::auditRunner() = [&](const QStringList&, bool windows, bool, const QStringList&) {
        // The request made before the purpose change is the slow one.
        if (!windows)
            while (!releaseFirst) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        CompressionInputAudit a;
        a.examined = windows ? 222 : 111;
        a.warningCount = windows ? 1 : 0;
        return a;
    };
    HalvernCompressionForm form({t.file("a.txt")}, true);
    form.preset(CompressionPurpose::windows);
    // The first audit is still held back here, so the result that ends this wait can come only
    // from the second request.
    ASSERT_TRUE(auditDone(form));
    EXPECT_EQ(form.audit->examined, 222);
    // Lets the outdated audit finish and gives its answer time to arrive. The form must drop it
    // instead of replacing 222 with 111.
    releaseFirst = true;
    qttest::spin(100);
    EXPECT_EQ(form.audit->examined, 222);
    EXPECT_EQ(form.audit->warningCount, 1);
}

TEST(CompressionForm, ClearDropsPasswordAndRunningAudit) {
    Tree t;
    RunnerGuard guard;
    std::atomic<bool> release{false};
    HalvernCompressionForm::auditRunner() = [&](const QStringList&, bool, bool, const QStringList&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return CompressionInputAudit{};
    };
    HalvernCompressionForm form({t.file("a.txt")}, true);
    form.password = form.confirmation = "secret";
    // Called while the audit is still held, so its answer arrives after the form was cleared and
    // must not fill it again.
    form.clear();
    release = true;
    qttest::spin(100);
    EXPECT_TRUE(form.password.isEmpty());
    EXPECT_TRUE(form.confirmation.isEmpty());
    EXPECT_FALSE(form.audit.has_value());
}

TEST(CompressionForm, SavePasswordFollowsTheStoredChoice) {
    Tree t;
    // The last value is null and stands for a setting that holds no yes or no; saving must then be
    // off, as with false.
    for (const QJsonValue& stored : {QJsonValue(true), QJsonValue(false), QJsonValue()}) {
        ScopedSetting save("referencePasswordAutoSave", stored);
        HalvernCompressionForm form({t.file("a.txt")}, true);
        EXPECT_EQ(form.savePassword, stored.isBool() && stored.toBool());
    }
}

TEST(CompressionForm, HandwrittenPurposeFormatBecomesZip) {
    Tree t;
    ScopedSetting purpose("defaultPurpose", QJsonValue("general"));
    // rar is not a format the form can create, so this stored value has to give way to zip.
    ScopedSetting fmt("defaultFormat", QJsonValue("rar"));
    HalvernCompressionForm form({t.file("a.txt")}, true);
    EXPECT_EQ(form.format, "zip");
}

TEST(CompressionForm, FormatInFilenameAndStrength) {
    // Case is ignored and two-part endings count as one, so a.TAR.GZ is tgz. The ending must match
    // in full: zipx is not taken for zip. Formats that cannot be created, such as rar, give no
    // value.
    const std::pair<QString, std::optional<QString>> names[] = {
        {"a.TAR.GZ", "tgz"},      {"a.tar.bz2", "tbz2"},   {"a.tar.xz", "txz"}, {"a.tbz", "tbz2"},
        {"a.7z", "7z"},           {"a.rar", std::nullopt}, {"a", std::nullopt}, {"a.jar", std::nullopt},
        {"a.zipx", std::nullopt}, {"a.tar", "tar"},        {"a.ZIP", "zip"}};
    for (const auto& [name, fmt] : names)
        EXPECT_EQ(HalvernCompressionForm::formatInFilename(name), fmt) << name.toStdString();
    Tree t;
    HalvernCompressionForm form({t.file("a.txt")}, true);
    // The levels sit on both sides of each boundary: 3 and 4 have different names, as do 6 and 7,
    // while 4 and 6 share one.
    const std::pair<int, const char*> levels[] = {{3, "更快"}, {4, "均衡"}, {6, "均衡"}, {7, "更小"}};
    for (const auto& [level, name] : levels) {
        form.level = level;
        EXPECT_EQ(form.strengthName(), halvern::halvernText(name));
    }
}
