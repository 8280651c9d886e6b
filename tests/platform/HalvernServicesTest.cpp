// The custom-URL handler as a table over its checks: what it claims, whether
// perform ran, and whether the store file was left alone.
#include <gtest/gtest.h>

#include "handoff/HalvernSelection.h"
#include "platform/HalvernServices.h"
#include "support/TempFolder.h"

using namespace halvern;
namespace fs = std::filesystem;

namespace {

struct Performed {
    QString action;
    QList<QUrl> urls;
};

class HandleTest : public ::testing::Test {
protected:
    testsupport::TempFolder runtime{"services"};
    testsupport::EnvGuard env{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::vector<Performed> performed;
    HalvernServices services;

    void SetUp() override {
        services.perform = [this](const QString& action, const QList<QUrl>& urls) {
            performed.push_back({action, urls});
        };
    }
    QUuid stored(HalvernAction action, double age = 0) {
        const QUuid id = QUuid::createUuid();
        EXPECT_TRUE(HalvernSelection::store({"file:///tmp/a.zip", "file:///tmp/b%20c.zip"}, action, id,
                                            HalvernSelection::now() - age));
        return id;
    }
    bool present(const QUuid& id) const {
        return fs::exists(runtime.path() / "OrvaneHalvern" / "handoff" / "handoff" /
                          HalvernSelection::boardName(id).toStdString());
    }
};

}  // namespace

TEST_F(HandleTest, EveryCheckInItsPlace) {
    enum Store { kept, gone };
    struct Case {
        const char* name;
        QString url;  // %1 is the canonical UUID
        HalvernAction stored = HalvernAction::browse;
        double age = 0;
        bool claimed = true;
        const char* performs = nullptr;  // the action performed, if any
        Store store = kept;
    } cases[] = {
        {"valid", "orvane-halvern://finder/browse?selection=%1", HalvernAction::browse, 0, true, "browse",
         gone},
        {"capital scheme", "ORVANE-HALVERN://finder/browse?selection=%1", HalvernAction::browse, 0, true,
         "browse", gone},
        {"escaped path", "orvane-halvern://finder/%62rowse?selection=%1", HalvernAction::browse, 0, true,
         "browse", gone},
        {"sendToBox", "orvane-halvern://finder/sendToBox?selection=%1", HalvernAction::sendToBox, 0, true,
         "sendToBox", gone},
        {"Finder host", "orvane-halvern://Finder/browse?selection=%1"},
        {"no host", "orvane-halvern:/browse?selection=%1"},
        {"port", "orvane-halvern://finder:80/browse?selection=%1"},
        {"empty port", "orvane-halvern://finder:/browse?selection=%1"},
        {"user", "orvane-halvern://me@finder/browse?selection=%1"},
        {"user and password", "orvane-halvern://me:secret@finder/browse?selection=%1"},
        {"fragment", "orvane-halvern://finder/browse?selection=%1#x"},
        {"empty fragment", "orvane-halvern://finder/browse?selection=%1#"},
        {"two selection items", "orvane-halvern://finder/browse?selection=%1&selection=%1"},
        {"no selection item", "orvane-halvern://finder/browse"},
        {"another item name", "orvane-halvern://finder/browse?choice=%1"},
        {"missing value", "orvane-halvern://finder/browse?selection"},
        {"empty value", "orvane-halvern://finder/browse?selection="},
        {"unknown action", "orvane-halvern://finder/delete?selection=%1"},
        {"action with capital", "orvane-halvern://finder/Browse?selection=%1"},
        {"broken escape", "orvane-halvern://finder/browse?selection=%1%zz"},
        {"other action than stored", "orvane-halvern://finder/extractTo?selection=%1", HalvernAction::browse,
         0, true, nullptr, gone},
        {"older than 120 s", "orvane-halvern://finder/browse?selection=%1", HalvernAction::browse, 121, true,
         nullptr, gone},
        {"another scheme", "https://finder/browse?selection=%1", HalvernAction::browse, 0, false},
        {"file URL", "file:///tmp/a.zip", HalvernAction::browse, 0, false},
        {"no scheme", "finder/browse?selection=%1", HalvernAction::browse, 0, false},
    };
    for (const Case& c : cases) {
        performed.clear();
        const QUuid id = stored(c.stored, c.age);
        const QString url =
            c.url.contains(QLatin1String("%1")) ? c.url.arg(HalvernSelection::canonicalText(id)) : c.url;
        EXPECT_EQ(services.handle(url), c.claimed) << c.name;
        if (c.performs) {
            ASSERT_EQ(performed.size(), 1u) << c.name;
            EXPECT_EQ(performed[0].action, c.performs) << c.name;
            EXPECT_EQ(performed[0].urls,
                      (QList<QUrl>{QUrl::fromLocalFile("/tmp/a.zip"), QUrl::fromLocalFile("/tmp/b c.zip")}))
                << c.name;
        } else {
            EXPECT_TRUE(performed.empty()) << c.name;
        }
        EXPECT_EQ(present(id), c.store == kept) << c.name;
    }
}

TEST_F(HandleTest, UuidInAnyOtherWrittenFormIsConsumedWithoutAction) {
    const QUuid id = stored(HalvernAction::browse);
    const QString canonical = HalvernSelection::canonicalText(id);
    for (const QString& form : {canonical.toLower(), "{" + canonical + "}", "%7B" + canonical + "%7D",
                                QString(canonical).remove(QLatin1Char('-'))}) {
        EXPECT_TRUE(services.handle("orvane-halvern://finder/browse?selection=" + form))
            << form.toStdString();
    }
    EXPECT_TRUE(performed.empty());
    EXPECT_TRUE(present(id));
}

TEST_F(HandleTest, WithoutPerformTheStoreIsNotTouched) {
    services.perform = nullptr;
    const QUuid id = stored(HalvernAction::browse);
    EXPECT_TRUE(
        services.handle("orvane-halvern://finder/browse?selection=" + HalvernSelection::canonicalText(id)));
    EXPECT_TRUE(present(id));
}

TEST_F(HandleTest, AHandoffRemovesOtherExpiredOnes) {
    const QUuid old = stored(HalvernAction::browse);
    const QUuid young = stored(HalvernAction::browse);
    // Written 126 s ago, as its file's time says.
    const fs::path oldFile = runtime.path() / "OrvaneHalvern" / "handoff" / "handoff" /
                             HalvernSelection::boardName(old).toStdString();
    fs::last_write_time(oldFile, fs::last_write_time(oldFile) - std::chrono::seconds(126));
    const QUuid id = stored(HalvernAction::browse);
    EXPECT_TRUE(
        services.handle("orvane-halvern://finder/browse?selection=" + HalvernSelection::canonicalText(id)));
    EXPECT_FALSE(present(old));
    EXPECT_TRUE(present(young));
    EXPECT_EQ(performed.size(), 1u);
}

TEST_F(HandleTest, ServiceEntryWhitelistsActionsAndNeedsFileUrls) {
    EXPECT_EQ(services.service("extractTo", {"file:///tmp/a", "https://x/y", "file:///tmp/b"}), std::nullopt);
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0].action, "extractTo");
    EXPECT_EQ(performed[0].urls, (QList<QUrl>{QUrl::fromLocalFile("/tmp/a"), QUrl::fromLocalFile("/tmp/b")}));
    EXPECT_EQ(services.service("sendToBox", {"file:///tmp/a"}), std::nullopt);
    EXPECT_EQ(services.service("delete", {"file:///tmp/a"}), HalvernServices::unavailableText());
    EXPECT_EQ(services.service("", {"file:///tmp/a"}), HalvernServices::unavailableText());
    EXPECT_EQ(services.service("extractTo", {"https://x/y"}), HalvernServices::noFilesText());
    EXPECT_EQ(services.service("extractTo", {}), HalvernServices::noFilesText());
    services.perform = nullptr;
    EXPECT_EQ(services.service("browse", {"file:///tmp/a"}), HalvernServices::unavailableText());
    EXPECT_EQ(performed.size(), 2u);
}
