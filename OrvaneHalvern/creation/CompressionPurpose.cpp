#include "creation/CompressionPurpose.h"

#include <algorithm>
#include <cmath>

#include "foundation/HalvernText.h"

namespace halvern {

namespace {

struct PurposeRow {
    const char* raw;
    const char* title;
    const char* symbol;
    const char* hint;
    const char* format;
    int level;
};

const PurposeRow rows[] = {
    {"general", HALVERN_TEXT("通用分享"), "person.2", HALVERN_TEXT("兼顾兼容性与效率"), "zip", 5},
    {"windows", HALVERN_TEXT("Windows 用户"), "square.grid.2x2.fill", HALVERN_TEXT("优化跨平台使用"), "zip",
     5},
    {"mac", HALVERN_TEXT("Mac 之间传递"), "desktopcomputer", HALVERN_TEXT("保留 macOS 辅助文件"), "zip", 5},
    {"linux", HALVERN_TEXT("Linux 与服务器"), "terminal", HALVERN_TEXT("适合 Unix 目录归档"), "tgz", 5},
    {"small", HALVERN_TEXT("尽可能小"), "leaf", HALVERN_TEXT("优先减小压缩包体积"), "7z", 9},
};

const PurposeRow& rowOf(CompressionPurpose::Case value) { return rows[static_cast<int>(value)]; }

QString formatKey(const CompressionPurpose& p) { return QStringLiteral("purposeFormat.") + p.rawValue(); }
QString levelKey(const CompressionPurpose& p) { return QStringLiteral("purposeLevel.") + p.rawValue(); }

// An integer only when the stored JSON value is a whole number: a text "7" is not one.
std::optional<int> storedInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number) return std::nullopt;
    return static_cast<int>(std::clamp(number, 1.0, 9.0));
}

}  // namespace

std::optional<CompressionPurpose> CompressionPurpose::fromRawValue(const QString& raw) {
    for (int i = 0; i < 5; ++i)
        if (raw == QLatin1String(rows[i].raw)) return CompressionPurpose(static_cast<Case>(i));
    return std::nullopt;
}

QList<CompressionPurpose> CompressionPurpose::allCases() { return {general, windows, mac, linux, small}; }

QString CompressionPurpose::rawValue() const { return QString::fromLatin1(rowOf(value_).raw); }
QString CompressionPurpose::title() const { return halvernText(QString::fromUtf8(rowOf(value_).title)); }
QString CompressionPurpose::hint() const { return halvernText(QString::fromUtf8(rowOf(value_).hint)); }
QString CompressionPurpose::symbol() const { return QString::fromLatin1(rowOf(value_).symbol); }
QString CompressionPurpose::defaultFormat() const { return QString::fromLatin1(rowOf(value_).format); }
int CompressionPurpose::defaultLevel() const { return rowOf(value_).level; }

CompressionPurpose CompressionPurpose::active(const Defaults& d) {
    const QJsonValue stored = d.value(QStringLiteral("defaultPurpose"));
    if (!stored.isString()) return general;
    return fromRawValue(stored.toString()).value_or(general);
}

QString CompressionPurpose::format(const Defaults& d) const {
    const QJsonValue own = d.value(formatKey(*this));
    if (own.isString()) return own.toString();
    if (active(d) == *this) {
        const QJsonValue shared = d.value(QStringLiteral("defaultFormat"));
        if (shared.isString()) return shared.toString();
    }
    return defaultFormat();
}

int CompressionPurpose::level(const Defaults& d) const {
    if (auto own = storedInteger(d.value(levelKey(*this)))) return *own;
    if (active(d) == *this)
        if (auto shared = storedInteger(d.value(QStringLiteral("compressionLevel")))) return *shared;
    return defaultLevel();
}

bool CompressionPurpose::excludeMetadata(const Defaults& d) const {
    if (value_ == mac) return false;
    const QJsonValue stored = d.value(QStringLiteral("excludeMacMetadata"));
    return stored.isBool() ? stored.toBool() : true;
}

void CompressionPurpose::save(const QString& format, int level, Defaults& d) const {
    d.setString(formatKey(*this), format);
    d.setInteger(levelKey(*this), level);
    if (active(d) == *this) {
        d.setString(QStringLiteral("defaultFormat"), format);
        d.setInteger(QStringLiteral("compressionLevel"), level);
    }
}

void CompressionPurpose::useAsDefault(Defaults& d) const {
    const QString ownFormat = format(d);
    const int ownLevel = level(d);
    const CompressionPurpose old = active(d);
    old.save(old.format(d), old.level(d), d);
    d.setString(QStringLiteral("defaultPurpose"), rawValue());
    save(ownFormat, ownLevel, d);
}

void CompressionPurpose::reset(Defaults& d) {
    for (const CompressionPurpose& p : allCases()) {
        d.remove(formatKey(p));
        d.remove(levelKey(p));
    }
    d.setString(QStringLiteral("defaultPurpose"), QStringLiteral("general"));
    d.setString(QStringLiteral("defaultFormat"), QStringLiteral("zip"));
    d.setInteger(QStringLiteral("compressionLevel"), 5);
}

}  // namespace halvern
