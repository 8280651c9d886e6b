/*
 * Checks the table of stored settings against the functions that read values through it. A row
 * gives a key, a kind and a default, and a stored value is passed together with its row to the
 * reader for text or for integers. The reader returns the value to use, possibly adjusted, or
 * nothing when the value is not accepted. The purposes are checked against the same table, because
 * their format and level keys are put together from the purpose's name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "protocol/ArchiveFormats.h"
#include "protocol/StoredSettings.h"

using namespace tessiva;

// A default has to pass its own row's reader unchanged. One that was adjusted or refused would
// make the default differ from what the same value gives when it is stored.
TEST(StoredSettingsTest, KeysAreUniqueAndEachDefaultIsOneTheRowAccepts) {
    std::set<std::string_view> keys;
    for (const StoredSetting& row : storedSettings()) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(keys.insert(row.key).second);
        // Comparing addresses shows that the lookup hands out the table's own row and not a copy
        // or another row with the same key.
        EXPECT_EQ(storedSetting(row.key), &row);
        if (row.kind == SettingKind::text) {
            const auto read = acceptedText(row, row.textDefault);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, row.textDefault);
        }
        if (row.kind == SettingKind::integer) {
            EXPECT_EQ(acceptedInteger(row, row.integerDefault), std::optional<int64_t>(row.integerDefault));
        }
    }
    EXPECT_EQ(storedSetting("noSuchSetting"), nullptr);
}

TEST(StoredSettingsTest, TextsAndIntegersAreReadAsTheirRowSays) {
    // How strictly a text is read depends on its row. Format names ignore case and come back in
    // lower case, so "TAR.GZ" reads as "tar.gz", while purposes and open actions must match
    // exactly. Some rows take any text and leave it to the reader of the setting to handle unknown
    // values.
    const struct {
        const char* key;
        const char* stored;
        std::optional<std::string> read;
    } texts[] = {
        {"defaultFormat", "7z", "7z"},
        {"defaultFormat", "TAR.GZ", "tar.gz"},
        {"defaultFormat", "rar", std::nullopt},     // read, never created
        {"defaultFormat", "tbz", std::nullopt},     // read, never created
        {"defaultFormat", "zip/..", std::nullopt},  // it becomes an extension
        {"defaultFormat", "", std::nullopt},
        {"purposeFormat.small", "TXZ", "txz"},
        {"defaultPurpose", "linux", "linux"},
        {"defaultPurpose", "Linux", std::nullopt},  // exact
        {"defaultOpenAction", "extract", "extract"},
        {"defaultOpenAction", "Extract", std::nullopt},
        {"afterExtract", "bin", "bin"},    // any text: the settings menu shows it as no choice
        {"appearance", "sepia", "sepia"},  // any text: the system's appearance
        {"mainView", "tiles", "tiles"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(acceptedText(*storedSetting(c.key), c.stored), c.read) << c.key << " " << c.stored;

    // Levels and limits outside their range move to the nearest bound: a level of 40 becomes 9,
    // and 0 or -3 becomes 1. The update interval works differently: 2 is refused and not moved to
    // a neighbouring value.
    const struct {
        const char* key;
        int64_t stored;
        std::optional<int64_t> read;
    } integers[] = {
        {"compressionLevel", 7, 7},
        {"compressionLevel", 0, 1},
        {"compressionLevel", 40, 9},
        {"purposeLevel.small", -3, 1},
        {"hoverMediaLimitMB", 0, 1},
        {"maxArchiveCores", -2, 0},
        {"maxArchiveCores", 64, 64},
        {"TessivaUpdateIntervalDays", 15, 15},
        {"TessivaUpdateIntervalDays", 2, std::nullopt},
    };
    for (const auto& c : integers)
        EXPECT_EQ(acceptedInteger(*storedSetting(c.key), c.stored), c.read) << c.key << " " << c.stored;
    // A row of another kind accepts nothing of these.
    EXPECT_EQ(acceptedInteger(*storedSetting("defaultFormat"), 1), std::nullopt);
    EXPECT_EQ(acceptedText(*storedSetting("compressionLevel"), "5"), std::nullopt);
}

// A purpose added without its two rows fails here, as does one whose default format can be read
// but not created.
TEST(StoredSettingsTest, EveryPurposeHasItsFormatAndLevelRows) {
    ASSERT_FALSE(compressionPurposes().empty());
    EXPECT_EQ(compressionPurposes().front(), "general");
    for (std::string_view purpose : compressionPurposes()) {
        SCOPED_TRACE(std::string(purpose));
        const StoredSetting* format = storedSetting(purposeFormatKey(purpose));
        const StoredSetting* level = storedSetting(purposeLevelKey(purpose));
        ASSERT_NE(format, nullptr);
        ASSERT_NE(level, nullptr);
        EXPECT_TRUE(archiveFormat(format->textDefault)->creatable());
        EXPECT_EQ(acceptedText(*storedSetting("defaultPurpose"), purpose), std::string(purpose));
    }
    EXPECT_EQ(purposeFormatKey("small"), "purposeFormat.small");
    EXPECT_EQ(purposeLevelKey("small"), "purposeLevel.small");
}
