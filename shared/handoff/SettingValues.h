#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "protocol/StoredSettings.h"

namespace halvern {

// The shared settings catalogue (tessiva::storedSettings) read from Qt's JSON values: the one
// reading that the application's store and the file-manager helper both use.

// The settings file: $XDG_CONFIG_HOME/OrvaneHalvern/settings.json (an unset or relative
// XDG_CONFIG_HOME: ~/.config/...).
QString settingsFilePath();

// The default of a row as a JSON value (a list row: the empty list).
QJsonValue settingDefault(const tessiva::StoredSetting& row);

// The stored value as the row reads it: of the row's kind and accepted (lower-cased or clamped
// where the row says so); nothing for an absent or refused value.
std::optional<QJsonValue> acceptedSetting(const tessiva::StoredSetting& row, const QJsonValue& stored);

// The accepted stored value, else the row's default.
QJsonValue settingValue(const tessiva::StoredSetting& row, const QJsonValue& stored);

// The row of a shared key; a key outside the catalogue is a programming error and stops the
// program in a debug build (nullptr otherwise).
const tessiva::StoredSetting* settingRow(const QString& key);

// The value of a shared key as the catalogue reads it from a settings file's stored values
// (settingValue of its row); undefined for a key outside the catalogue.
QJsonValue settingIn(const QJsonObject& stored, const QString& key);

// The stored (never registered) value of a key; undefined when absent.
using StoredLookup = std::function<QJsonValue(const QString& key)>;

// The rules of the compression purposes over the stored values, the same in every program:
// the purpose "defaultPurpose" names; a purpose's format: its own "purposeFormat." value, else
// for the active purpose "defaultFormat", else its preset (each step only when stored and
// accepted); its level the same way over "purposeLevel." and "compressionLevel".
QString activePurpose(const StoredLookup& stored);
QString purposeFormat(const QString& purpose, const StoredLookup& stored);
int purposeLevel(const QString& purpose, const StoredLookup& stored);

}  // namespace halvern
