#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "foundation/Defaults.h"

namespace halvern {

// A named preset for new archives: format, level and whether macOS metadata files are left
// out. Each purpose keeps its own format and level in the settings; the default purpose's pair
// is also the application-wide "defaultFormat" and "compressionLevel".
class CompressionPurpose {
public:
    enum Case { general, windows, mac, linux, small };

    constexpr CompressionPurpose(Case value = general) : value_(value) {}
    // Nothing for an unknown raw value (exact, case-sensitive).
    static std::optional<CompressionPurpose> fromRawValue(const QString& raw);
    static QList<CompressionPurpose> allCases();

    Case value() const { return value_; }
    QString rawValue() const;
    QString title() const;   // looked up
    QString hint() const;    // looked up
    QString symbol() const;  // symbol name, through the icon table
    QString defaultFormat() const;
    int defaultLevel() const;

    // The purposes' rules of the settings catalogue (handoff/SettingValues.h), over what the
    // user stored: the purpose named by "defaultPurpose" (general for anything else), its
    // format and its level (1...9).
    static CompressionPurpose active(const Defaults& d = Defaults::standard());
    QString format(const Defaults& d = Defaults::standard()) const;
    int level(const Defaults& d = Defaults::standard()) const;
    // False for mac; otherwise "excludeMacMetadata".
    bool excludeMetadata(const Defaults& d = Defaults::standard()) const;
    void save(const QString& format, int level, Defaults& d = Defaults::standard()) const;
    void useAsDefault(Defaults& d = Defaults::standard()) const;
    static void reset(Defaults& d = Defaults::standard());

    bool operator==(const CompressionPurpose&) const = default;

private:
    Case value_;
};

}  // namespace halvern
