/*
 * Keeps settings in two JSON objects, the stored values mirrored in a file and the registered
 * defaults held in memory, and answers reads from the first that has the key. Typed reads go
 * through value() and convert what they find. Changes alter the stored object and rewrite the file
 * under mutex_, then announce the key once the lock is released. A key is announced only when its
 * effective value, stored or else registered, has changed. A file that cannot be read or parsed is
 * remembered in brokenFileOnDisk_ and moved aside by the next write.
 */
#include "foundation/Defaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtGlobal>
#include <cmath>
#include <limits>
#include <optional>

#include "handoff/SettingValues.h"

namespace halvern {

namespace {

// Case and outer spaces do not matter; a text outside these six gives no value, which lets the
// caller use its fallback.
std::optional<bool> boolFromText(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1")) return true;
    if (t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("0")) return false;
    return std::nullopt;
}

}  // namespace

Defaults::Defaults(QString filePath, QObject* parent) : QObject(parent), filePath_(std::move(filePath)) {
    bool broken = false;
    // Read once here; later reads are served from memory until reload() is called.
    stored_ = readFile(&broken);
    brokenFileOnDisk_ = broken;
}

Defaults& Defaults::standard() {
    static auto* store = new Defaults(standardFilePath());  // lives as long as the process
    return *store;
}

QString Defaults::standardFilePath() { return settingsFilePath(); }

// Tells a missing file from a broken one. Both give an empty object, but only the second sets the
// flag, since a first start without a file is normal.
QJsonObject Defaults::readFile(bool* broken) const {
    *broken = false;
    QFile file(filePath_);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        *broken = true;
        return {};
    }
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON whose top level is an array counts as broken too, because settings need keys.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        *broken = true;
        return {};
    }
    return doc.object();
}

// Called by set() and remove() with mutex_ held, so it must not lock it again. When a write fails,
// the change stays in memory, and the next write that succeeds carries it along, because the whole
// object is written each time.
bool Defaults::writeFile(const QJsonObject& values) {
    const QFileInfo info(filePath_);
    if (!QDir().mkpath(info.absolutePath())) {
        qWarning("cannot create the settings folder %s", qUtf8Printable(info.absolutePath()));
        return false;
    }
    if (brokenFileOnDisk_) {
        // Keep an unreadable settings file for the user instead of replacing it.
        const QString aside = filePath_ + QStringLiteral(".unreadable-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss"));
        QFile::rename(filePath_, aside);
        // The flag is cleared so that later writes do not move the new file aside as well.
        brokenFileOnDisk_ = false;
    }
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("cannot write the settings file %s", qUtf8Printable(filePath_));
        return false;
    }
    // Set before commit(), so the file that takes the final name is readable and writable by its
    // owner alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qWarning("cannot write the settings file %s", qUtf8Printable(filePath_));
        return false;
    }
    return true;
}

void Defaults::registerDefaults(const QJsonObject& values) {
    QStringList touched;
    {
        std::lock_guard lock(mutex_);
        for (auto it = values.begin(); it != values.end(); ++it) {
            // A key not yet registered reads as undefined here, so a new key counts as a change.
            if (registered_.value(it.key()) != it.value()) {
                registered_.insert(it.key(), it.value());
                // A stored value hides the registered one, so for such a key readers see no change
                // and no signal is due.
                if (!stored_.contains(it.key())) touched << it.key();
            }
        }
    }
    // Sent after the lock is released. The mutex is not recursive, and a directly connected
    // handler that reads a setting would otherwise wait for its own thread. The other methods that
    // emit keep the same order.
    for (const auto& key : touched) emit changed(key);
}

QJsonObject Defaults::registeredDefaults() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

QJsonValue Defaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    // Stored before registered: this order is what lets a user's choice win.
    if (auto it = stored_.constFind(key); it != stored_.constEnd()) return *it;
    if (auto it = registered_.constFind(key); it != registered_.constEnd()) return *it;
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue Defaults::storedValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.constFind(key); it != stored_.constEnd()) return *it;
    return QJsonValue(QJsonValue::Undefined);
}

bool Defaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return stored_.contains(key);
}

QStringList Defaults::storedKeys() const {
    std::lock_guard lock(mutex_);
    return stored_.keys();
}

bool Defaults::boolValue(const QString& key, bool fallback) const {
    const QJsonValue v = value(key);
    if (v.isBool()) return v.toBool();
    // The number 2 counts as true, while the text "2" is unknown to boolFromText and gives the
    // fallback.
    if (v.isDouble()) return v.toDouble() != 0;
    if (v.isString()) return boolFromText(v.toString()).value_or(fallback);
    return fallback;
}

qint64 Defaults::integerValue(const QString& key, qint64 fallback) const {
    const QJsonValue v = value(key);
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The limit lies just below the qint64 maximum of about 9.22e18; converting a double
        // beyond the range would be undefined behaviour.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return fallback;
        // Drops the fraction towards zero: 3.9 gives 3 and -3.9 gives -3. The text "3.9" is not an
        // integer and gives the fallback below.
        return static_cast<qint64>(d);
    }
    if (v.isBool()) return v.toBool() ? 1 : 0;
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

double Defaults::doubleValue(const QString& key, double fallback) const {
    const QJsonValue v = value(key);
    if (v.isDouble()) return v.toDouble();
    if (v.isBool()) return v.toBool() ? 1 : 0;
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : fallback;
    }
    return fallback;
}

QString Defaults::stringValue(const QString& key, const QString& fallback) const {
    const QJsonValue v = value(key);
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are written without exponent or point, so 1500000 stays "1500000". Below
        // 9e15 a double holds each whole number exactly; others take Qt's six significant digits.
        if (std::floor(d) == d && std::fabs(d) < 9e15) return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    return fallback;
}

QStringList Defaults::stringListValue(const QString& key, const QStringList& fallback) const {
    const QJsonValue v = value(key);
    if (!v.isArray()) return fallback;
    QStringList out;
    for (const auto& element : v.toArray()) {
        // One element of another type rejects the whole list, so a caller never gets part of it.
        if (!element.isString()) return fallback;
        out << element.toString();
    }
    return out;
}

QJsonValue Defaults::setting(const QString& key) const {
    const tessiva::StoredSetting* row = settingRow(key);
    // The row decides what becomes of the value; without a row for the key the result is
    // undefined.
    return row ? settingValue(*row, value(key)) : QJsonValue(QJsonValue::Undefined);
}

QJsonValue Defaults::settingDefault(const QString& key) {
    const tessiva::StoredSetting* row = settingRow(key);
    return row ? halvern::settingDefault(*row) : QJsonValue(QJsonValue::Undefined);
}

QStringList Defaults::settingStringList(const QString& key) const {
    QStringList out;
    // A setting that is not an array gives an empty list.
    for (const QJsonValue& element : setting(key).toArray()) out << element.toString();
    return out;
}

void Defaults::set(const QString& key, const QJsonValue& newValue) {
    if (newValue.isUndefined() || newValue.isNull()) {
        remove(key);
        return;
    }
    bool differs = false;
    {
        std::lock_guard lock(mutex_);
        // What readers saw until now, which may be the registered value; the signal depends on
        // this, not on the stored value alone.
        const QJsonValue before = stored_.contains(key)       ? stored_.value(key)
                                  : registered_.contains(key) ? registered_.value(key)
                                                              : QJsonValue(QJsonValue::Undefined);
        // Only an equal stored value ends the call. If true is registered and the user sets true,
        // the key is still stored and written, so a later change of the default does not reach it,
        // but no signal is sent.
        const bool storedSame = stored_.contains(key) && stored_.value(key) == newValue;
        if (storedSame) return;
        stored_.insert(key, newValue);
        writeFile(stored_);
        differs = before != newValue;
    }
    if (differs) emit changed(key);
}

void Defaults::setStringList(const QString& key, const QStringList& list) {
    set(key, QJsonArray::fromStringList(list));
}

void Defaults::remove(const QString& key) {
    bool differs = false;
    {
        std::lock_guard lock(mutex_);
        if (!stored_.contains(key)) return;
        const QJsonValue before = stored_.value(key);
        stored_.remove(key);
        writeFile(stored_);
        // Once the stored value is gone the registered one answers, so removing a value equal to
        // its default signals nothing.
        const QJsonValue after =
            registered_.contains(key) ? registered_.value(key) : QJsonValue(QJsonValue::Undefined);
        differs = before != after;
    }
    if (differs) emit changed(key);
}

// Replaces the stored values with the file's and compares the two states key by key. The
// registered defaults stay as they are.
void Defaults::reload() {
    QStringList touched;
    {
        std::lock_guard lock(mutex_);
        bool broken = false;
        QJsonObject fresh = readFile(&broken);
        // A file that broke in the meantime leaves the stored values empty, and the flag makes the
        // next write keep it aside.
        brokenFileOnDisk_ = broken;
        // Keys of both states are needed: one found only in the old state was removed from the
        // file, one found only in the new was added.
        QStringList keys = stored_.keys() + fresh.keys();
        keys.removeDuplicates();
        for (const auto& key : keys) {
            // Compares what readers would see: a key that vanished from the file but equalled its
            // registered default is not announced.
            auto effective = [&](const QJsonObject& s) {
                return s.contains(key)             ? s.value(key)
                       : registered_.contains(key) ? registered_.value(key)
                                                   : QJsonValue(QJsonValue::Undefined);
            };
            if (effective(stored_) != effective(fresh)) touched << key;
        }
        stored_ = std::move(fresh);
    }
    for (const auto& key : touched) emit changed(key);
}

// Each change signal reaches the lambda, which passes on only its own key. The handler gets no
// argument and must read the new value itself. The returned connection can end the watch before
// the context does.
QMetaObject::Connection Defaults::observe(const QString& key, QObject* context,
                                          std::function<void()> handler) {
    return connect(this, &Defaults::changed, context,
                   [key, handler = std::move(handler)](const QString& changedKey) {
                       if (changedKey == key) handler();
                   });
}

}  // namespace halvern
