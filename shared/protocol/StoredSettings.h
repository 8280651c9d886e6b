#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessiva {

// What a stored setting holds.
enum class SettingKind : uint8_t {
    flag,      // a JSON Boolean
    integer,   // a whole JSON number
    text,      // a JSON string
    textList,  // a JSON array of strings only
};

// What the settings window's "reset all" does to a key.
enum class SettingReset : uint8_t {
    keep,     // left as it is
    restore,  // its default is written
    remove,   // removed, so it reads its default again
};

// One key of the settings file that the application and the file-manager helper share: its
// kind, its default and the values it accepts. A value that is absent, of another kind, or not
// accepted reads as the default; reading never repairs the file. The file's key names and JSON
// shapes are the users' own files and never change.
struct StoredSetting {
    std::string_view key = {};
    SettingKind kind;
    // The application registers the default at launch (in memory only, never written).
    bool registered = false;
    SettingReset reset = SettingReset::keep;
    bool flagDefault = false;
    int64_t integerDefault = 0;
    std::string_view textDefault = {};
    // Integer rows: the accepted range, or else only these values.
    int64_t minimum = std::numeric_limits<int64_t>::min();
    int64_t maximum = std::numeric_limits<int64_t>::max();
    std::span<const int64_t> integerChoices = {};
    // An integer outside the range reads as the nearest end of it instead of the default.
    bool clampsToRange = false;
    // Text rows: the accepted texts (empty: any text), or a test of the text.
    std::span<const std::string_view> textChoices = {};
    bool (*acceptsText)(std::string_view) = nullptr;
    // Text rows: the text is read lower-cased ("TGZ" reads as "tgz").
    bool foldsCase = false;
    // The settings window's name of the setting; empty: the window does not hold it.
    std::string_view windowMember = {};
};

// Every shared key, in one order: the registered keys in registration order, the other keys the
// settings window holds, the keys of the updater, then the per-purpose compression keys.
std::span<const StoredSetting> storedSettings();

// The row of a key; nullptr for a key that is not shared.
const StoredSetting* storedSetting(std::string_view key);

// An integer as the row reads it (clamped where the row clamps); nothing when refused.
std::optional<int64_t> acceptedInteger(const StoredSetting& row, int64_t value);
// The text as the row reads it (lower-cased where it folds case); nothing when refused.
std::optional<std::string> acceptedText(const StoredSetting& row, std::string_view text);

// The purposes of new archives, by name ("general" first). A purpose's own preset is the
// default of its "purposeFormat." and "purposeLevel." rows.
std::span<const std::string_view> compressionPurposes();

// The keys of a purpose's own format and level ("purposeFormat.small", "purposeLevel.small").
std::string purposeFormatKey(std::string_view purpose);
std::string purposeLevelKey(std::string_view purpose);

}  // namespace tessiva
