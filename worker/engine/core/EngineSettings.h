#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessiva::ArchiveEngine {

// Process-wide settings that live only in memory for the life of the worker.
// The worker loop publishes the request's options here before the order starts;
// the engine reads them by key. Safe to use from any thread.
using SettingValue = std::variant<bool, int64_t, std::string, std::vector<std::string>>;

void setSetting(const std::string& key, SettingValue value);
void removeSetting(const std::string& key);
void clearSettings();
std::optional<SettingValue> setting(const std::string& key);

// Typed reads: the stored value when it has that type, else the fallback.
bool settingBool(const std::string& key, bool fallback = false);
int64_t settingInteger(const std::string& key, int64_t fallback = 0);
std::vector<std::string> settingStrings(const std::string& key);

// The four options every request carries.
inline constexpr const char* exclusionsKey = "exclusions";
inline constexpr const char* excludeMacMetadataKey = "excludeMacMetadata";
inline constexpr const char* skipDMGVerificationKey = "skipDMGVerification";
inline constexpr const char* maxArchiveCoresKey = "maxArchiveCores";

// The user's exclusion patterns for staging new archives (empty when unset).
std::vector<std::string> settingExclusions();
// Leave macOS metadata files out when an existing archive is edited.
bool settingExcludeMacMetadata();
// Skip the integrity test of a disk image before listing it.
bool settingSkipDMGVerification();
// Processor-core limit for the tools; 0 means no limit.
int64_t settingMaxArchiveCores();

}  // namespace tessiva::ArchiveEngine
