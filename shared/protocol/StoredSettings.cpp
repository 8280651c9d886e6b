#include "protocol/StoredSettings.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "protocol/ArchiveFormats.h"

namespace tessiva {

namespace {

using K = SettingKind;
using Reset = SettingReset;

// The format of a new archive becomes a file's extension: only a format the worker creates.
bool creatableFormat(std::string_view lower) {
    const ArchiveFormat* format = archiveFormat(lower);
    return format && format->creatable();
}

constexpr std::array<std::string_view, 5> purposeNames = {"general", "windows", "mac", "linux", "small"};
constexpr std::array<std::string_view, 2> openActionChoices = {"browse", "extract"};
constexpr std::array<int64_t, 4> updateIntervals = {1, 3, 7, 15};

constexpr StoredSetting flag(std::string_view key, bool value, bool registered, Reset reset,
                             std::string_view member = {}) {
    return {.key = key,
            .kind = K::flag,
            .registered = registered,
            .reset = reset,
            .flagDefault = value,
            .windowMember = member};
}

constexpr StoredSetting text(std::string_view key, std::string_view value, bool registered, Reset reset,
                             std::string_view member = {}, std::span<const std::string_view> choices = {}) {
    return {.key = key,
            .kind = K::text,
            .registered = registered,
            .reset = reset,
            .textDefault = value,
            .textChoices = choices,
            .windowMember = member};
}

constexpr StoredSetting format(std::string_view key, std::string_view value, bool registered, Reset reset,
                               std::string_view member = {}) {
    return {.key = key,
            .kind = K::text,
            .registered = registered,
            .reset = reset,
            .textDefault = value,
            .acceptsText = creatableFormat,
            .foldsCase = true,
            .windowMember = member};
}

// A compression level: 1 to 9, a whole number outside that taken as the nearest end.
constexpr StoredSetting level(std::string_view key, int64_t value, bool registered, Reset reset,
                              std::string_view member = {}) {
    return {.key = key,
            .kind = K::integer,
            .registered = registered,
            .reset = reset,
            .integerDefault = value,
            .minimum = 1,
            .maximum = 9,
            .clampsToRange = true,
            .windowMember = member};
}

// clang-format off
const std::array<StoredSetting, 55> table = {{
    // The registered keys, in the order of registration. The first three belong to the file box
    // and the quick actions, whose pages edit them; the settings window edits the others.
    flag("referenceBoxEnabled", false, true, Reset::keep),
    flag("referenceFlowQuickInstall", true, true, Reset::remove),
    flag("referenceFlowCloseAfterInstall", true, true, Reset::remove),
    flag("defaultMini", false, true, Reset::restore, "defaultMini"),
    // Layout names are taken as they are stored (an unknown name is the browsers' to handle).
    text("mainView", "list", true, Reset::restore, "mainView"),
    text("miniView", "list", true, Reset::restore, "miniView"),
    // Only "open" opens; the settings menu shows any other stored text as no choice at all.
    text("doubleAction", "preview", true, Reset::restore, "doubleAction"),
    // Any other target asks for a folder each time.
    text("extractTarget", "beside", true, Reset::restore, "extractTarget"),
    flag("showHidden", false, true, Reset::restore, "showHidden"),
    flag("pinnedProgress", true, true, Reset::restore, "pinnedProgress"),
    flag("hoverPreview", false, true, Reset::restore, "hoverPreview"),
    flag("nearPointer", true, true, Reset::restore, "nearPointer"),
    format("defaultFormat", "zip", true, Reset::restore, "defaultFormat"),
    level("compressionLevel", 5, true, Reset::restore, "compressionLevel"),
    flag("revealExtracted", true, true, Reset::restore, "revealExtracted"),
    flag("autoCloseAfterExtract", true, true, Reset::restore, "autoCloseAfterExtract"),
    flag("extractFilterAuxiliary", true, true, Reset::restore, "extractFilterAuxiliary"),
    flag("extractFilterDMG", true, true, Reset::restore, "extractFilterDMG"),
    flag("miniLiquidGlass", true, true, Reset::restore, "miniLiquidGlass"),
    flag("miniColoredControls", false, true, Reset::restore, "miniColoredControls"),
    flag("miniSwapControls", false, true, Reset::restore, "miniSwapControls"),
    // At least one megabyte.
    {.key = "hoverMediaLimitMB", .kind = K::integer, .registered = true, .reset = Reset::restore,
     .integerDefault = 100, .minimum = 1, .clampsToRange = true, .windowMember = "hoverMediaLimitMB"},
    flag("hoverAudio", true, true, Reset::restore, "hoverAudio"),
    flag("hoverVideo", true, true, Reset::restore, "hoverVideo"),
    flag("hoverMute", true, true, Reset::restore, "hoverMute"),
    // 0: all cores; a negative count is none at all and means the same.
    {.key = "maxArchiveCores", .kind = K::integer, .registered = true, .reset = Reset::restore,
     .integerDefault = 0, .minimum = 0, .clampsToRange = true, .windowMember = "maxArchiveCores"},
    flag("excludeMacMetadata", true, true, Reset::restore, "excludeMacMetadata"),
    // Only "trash" and "ask" act; the settings menu shows any other stored text as no choice.
    text("afterExtract", "keep", true, Reset::restore, "afterExtract"),
    text("defaultOpenAction", "browse", true, Reset::restore, "defaultOpenAction", openActionChoices),

    // Keys nobody registers: every program reads them with the default given here.
    // "system" and any language or appearance the application does not know follow the system.
    text("appLanguage", "system", false, Reset::restore, "appLanguage"),
    // Written and removed only by the language choice.
    {.key = "AppleLanguages", .kind = K::textList},
    text("appearance", "system", false, Reset::restore, "appearance"),
    // The settings window keeps the rules as its own list and writes them back whole.
    {.key = "exclusions", .kind = K::textList, .reset = Reset::restore},
    text("extractCustomPath", "", false, Reset::restore, "extractCustomPath"),
    // The folder the last open or add panel chose from; empty (or gone): the home folder.
    text("lastInputFolder", "", false, Reset::remove),
    flag("skipDMGVerification", false, false, Reset::restore, "skipDMGVerification"),
    flag("quitWhenIdle", false, false, Reset::restore, "quitWhenIdle"),
    text("defaultPurpose", "general", false, Reset::restore, "defaultPurpose", purposeNames),
    flag("defaultSplit", false, false, Reset::restore, "defaultSplit"),
    flag("revealPassword", false, false, Reset::restore, "revealPassword"),
    flag("finderExternalVolumes", false, false, Reset::restore, "finderExternalVolumes"),
    // The history switch is the general page's, and a reset leaves the history alone.
    flag("rememberRecentArchives", true, false, Reset::keep),

    // The updater registers these itself when it is first made.
    flag("TessivaChecksForUpdates", true, false, Reset::restore, "checkForUpdates"),
    {.key = "TessivaUpdateIntervalDays", .kind = K::integer, .reset = Reset::restore, .integerDefault = 1,
     .integerChoices = updateIntervals, .windowMember = "updateFrequency"},
    flag("TessivaInstallsUpdatesOnQuit", true, false, Reset::restore, "installUpdates"),

    // Each purpose's own format and level; without them it falls back to the shared pair (for
    // the active purpose) and then to the purpose's own preset.
    format("purposeFormat.general", "zip", false, Reset::remove),
    format("purposeFormat.windows", "zip", false, Reset::remove),
    format("purposeFormat.mac", "zip", false, Reset::remove),
    format("purposeFormat.linux", "tgz", false, Reset::remove),
    format("purposeFormat.small", "7z", false, Reset::remove),
    level("purposeLevel.general", 5, false, Reset::remove),
    level("purposeLevel.windows", 5, false, Reset::remove),
    level("purposeLevel.mac", 5, false, Reset::remove),
    level("purposeLevel.linux", 5, false, Reset::remove),
    level("purposeLevel.small", 9, false, Reset::remove),
}};
// clang-format on

}  // namespace

std::span<const StoredSetting> storedSettings() { return table; }

const StoredSetting* storedSetting(std::string_view key) {
    for (const StoredSetting& row : table)
        if (row.key == key) return &row;
    return nullptr;
}

std::optional<int64_t> acceptedInteger(const StoredSetting& row, int64_t value) {
    if (row.kind != SettingKind::integer) return std::nullopt;
    if (!row.integerChoices.empty())
        return std::ranges::find(row.integerChoices, value) != row.integerChoices.end() ? std::optional(value)
                                                                                        : std::nullopt;
    if (row.clampsToRange) return std::clamp(value, row.minimum, row.maximum);
    if (value < row.minimum || value > row.maximum) return std::nullopt;
    return value;
}

std::optional<std::string> acceptedText(const StoredSetting& row, std::string_view text) {
    if (row.kind != SettingKind::text) return std::nullopt;
    std::string value(text);
    if (row.foldsCase)
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!row.textChoices.empty() && std::ranges::find(row.textChoices, value) == row.textChoices.end())
        return std::nullopt;
    if (row.acceptsText && !row.acceptsText(value)) return std::nullopt;
    return value;
}

std::span<const std::string_view> compressionPurposes() { return purposeNames; }

std::string purposeFormatKey(std::string_view purpose) { return "purposeFormat." + std::string(purpose); }
std::string purposeLevelKey(std::string_view purpose) { return "purposeLevel." + std::string(purpose); }

}  // namespace tessiva
