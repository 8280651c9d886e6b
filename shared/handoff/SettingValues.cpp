/*
 * Turns stored JSON settings into typed values by the rows of the tessiva catalogue.
 * acceptedSetting does the checking; settingValue and settingIn add the row's default when it
 * refuses. The purpose functions read through a lookup and must know whether a value was really
 * stored, so they use storedAccepted, which adds no default, and turn to settingDefault only as
 * the last step. No state is kept between calls.
 */
#include "handoff/SettingValues.h"

#include <QDir>
#include <QJsonArray>
#include <QtGlobal>
#include <cmath>

namespace halvern {

using tessiva::SettingKind;
using tessiva::StoredSetting;

QString settingsFilePath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/OrvaneHalvern/settings.json");
}

QJsonValue settingDefault(const StoredSetting& row) {
    switch (row.kind) {
        case SettingKind::flag:
            return row.flagDefault;
        case SettingKind::integer:
            return static_cast<qint64>(row.integerDefault);
        case SettingKind::text:
            return QString::fromUtf8(row.textDefault.data(), qsizetype(row.textDefault.size()));
        case SettingKind::textList:
            return QJsonArray();
    }
    return {};
}

std::optional<QJsonValue> acceptedSetting(const StoredSetting& row, const QJsonValue& stored) {
    // An absent value arrives as undefined and fails the kind test in each case, so it is refused
    // like one of the wrong kind.
    switch (row.kind) {
        case SettingKind::flag:
            if (stored.isBool()) return stored;
            return std::nullopt;
        case SettingKind::integer: {
            if (!stored.isDouble()) return std::nullopt;
            const double number = stored.toDouble();
            // A whole number a 64-bit integer holds ("5", 5.5 and 1e30 are not one).
            if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) >= 9.2e18)
                return std::nullopt;
            // The bound 9.2e18 lies just below 2^63, about 9.223e18, so the cast to int64_t cannot
            // overflow. The row may clamp the number, so the result is built from the answer and
            // not from stored.
            const auto accepted = tessiva::acceptedInteger(row, static_cast<int64_t>(number));
            if (!accepted) return std::nullopt;
            return QJsonValue(static_cast<qint64>(*accepted));
        }
        case SettingKind::text: {
            if (!stored.isString()) return std::nullopt;
            const auto accepted = tessiva::acceptedText(row, stored.toString().toStdString());
            if (!accepted) return std::nullopt;
            return QJsonValue(QString::fromStdString(*accepted));
        }
        case SettingKind::textList: {
            if (!stored.isArray()) return std::nullopt;
            // One element that is not a string refuses the whole list; nothing is filtered out.
            for (const QJsonValue& element : stored.toArray())
                if (!element.isString()) return std::nullopt;
            return stored;
        }
    }
    return std::nullopt;
}

QJsonValue settingValue(const StoredSetting& row, const QJsonValue& stored) {
    return acceptedSetting(row, stored).value_or(settingDefault(row));
}

const StoredSetting* settingRow(const QString& key) {
    const StoredSetting* row = tessiva::storedSetting(key.toStdString());
    // Without assertions execution goes on and a null row reaches the caller, which settingIn and
    // storedAccepted test for.
    Q_ASSERT_X(row, "settingRow", "a key outside the settings catalogue");
    return row;
}

QJsonValue settingIn(const QJsonObject& stored, const QString& key) {
    const StoredSetting* row = settingRow(key);
    return row ? settingValue(*row, stored.value(key)) : QJsonValue();
}

namespace {

std::optional<QJsonValue> storedAccepted(const QString& key, const StoredLookup& stored) {
    const StoredSetting* row = settingRow(key);
    if (!row) return std::nullopt;
    // Keeps "not stored" apart from "stored with the default's value", which settingValue would
    // merge; the fallback steps of the purpose functions depend on that.
    return acceptedSetting(*row, stored(key));
}

QString keyOf(const std::string& key) { return QString::fromStdString(key); }

// A purpose the catalogue knows; the first (general) for any other name.
std::string knownPurpose(const QString& purpose) {
    const std::string name = purpose.toStdString();
    for (std::string_view known : tessiva::compressionPurposes())
        if (known == name) return name;
    return std::string(tessiva::compressionPurposes().front());
}

}  // namespace

QString activePurpose(const StoredLookup& stored) {
    if (auto named = storedAccepted(QStringLiteral("defaultPurpose"), stored)) return named->toString();
    // The row is dereferenced without a test, so "defaultPurpose" has to stay in the catalogue.
    return settingDefault(*settingRow(QStringLiteral("defaultPurpose"))).toString();
}

QString purposeFormat(const QString& purpose, const StoredLookup& stored) {
    const QString own = keyOf(tessiva::purposeFormatKey(knownPurpose(purpose)));
    if (auto value = storedAccepted(own, stored)) return value->toString();
    // The shared value serves only the active purpose. With "defaultFormat" stored and no own
    // values, a change of "defaultPurpose" moves that format to the newly active purpose and
    // returns the former one to its preset.
    if (activePurpose(stored) == purpose)
        if (auto shared = storedAccepted(QStringLiteral("defaultFormat"), stored)) return shared->toString();
    return settingDefault(*settingRow(own)).toString();
}

int purposeLevel(const QString& purpose, const StoredLookup& stored) {
    const QString own = keyOf(tessiva::purposeLevelKey(knownPurpose(purpose)));
    // An own level outranks the shared one even when it equals the preset, as only its being
    // stored and accepted counts.
    if (auto value = storedAccepted(own, stored)) return value->toInt();
    if (activePurpose(stored) == purpose)
        if (auto shared = storedAccepted(QStringLiteral("compressionLevel"), stored)) return shared->toInt();
    return settingDefault(*settingRow(own)).toInt();
}

}  // namespace halvern
