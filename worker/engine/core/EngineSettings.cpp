/*
 * Keeps the worker's options in one in-memory map behind a mutex. Each access goes through the
 * same store and locks it for a single call, so several options set in a row are not published as
 * one step and must be in place before the engine reads them. The typed readers fetch a copy
 * through setting() and convert it after the lock is released.
 */
#include "engine/core/EngineSettings.h"

#include <map>
#include <mutex>

namespace tessiva::ArchiveEngine {

namespace {
struct Store {
    std::mutex lock;
    std::map<std::string, SettingValue, std::less<>> values;
};
Store& store() {
    // Built on first use, and the language makes that initialisation thread-safe.
    static Store instance;
    return instance;
}
}  // namespace

void setSetting(const std::string& key, SettingValue value) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    // Replaces an earlier value together with its type, so a key may change from bool to integer.
    s.values.insert_or_assign(key, std::move(value));
}

void removeSetting(const std::string& key) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    s.values.erase(key);
}

void clearSettings() {
    auto& s = store();
    std::lock_guard guard(s.lock);
    s.values.clear();
}

std::optional<SettingValue> setting(const std::string& key) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    if (it == s.values.end()) return std::nullopt;
    // The copy is made before the guard unlocks, so a later change cannot affect the caller's
    // value.
    return it->second;
}

bool settingBool(const std::string& key, bool fallback) {
    auto value = setting(key);
    if (value) {
        if (auto* b = std::get_if<bool>(&*value)) return *b;
        // An integer also answers as a flag, so 2 reads as true; a string or a list gives the
        // fallback.
        if (auto* i = std::get_if<int64_t>(&*value)) return *i != 0;
    }
    return fallback;
}

int64_t settingInteger(const std::string& key, int64_t fallback) {
    auto value = setting(key);
    if (value) {
        if (auto* i = std::get_if<int64_t>(&*value)) return *i;
        if (auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    }
    return fallback;
}

std::vector<std::string> settingStrings(const std::string& key) {
    auto value = setting(key);
    if (value)
        if (auto* list = std::get_if<std::vector<std::string>>(&*value)) return *list;
    return {};
}

std::vector<std::string> settingExclusions() { return settingStrings(exclusionsKey); }
bool settingExcludeMacMetadata() { return settingBool(excludeMacMetadataKey); }
bool settingSkipDMGVerification() { return settingBool(skipDMGVerificationKey); }
int64_t settingMaxArchiveCores() { return settingInteger(maxArchiveCoresKey); }

}  // namespace tessiva::ArchiveEngine
