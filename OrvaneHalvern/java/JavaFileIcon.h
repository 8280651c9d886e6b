#pragma once
#include <QString>

namespace halvern {

// The icon of a catalog item: the shared class-file icon, or a symbol by name
// (mapped to a freedesktop icon by the views).
struct JavaFileIcon {
    enum Kind { classFile, symbol };
    Kind kind = symbol;
    QString name;  // the symbol's name; empty for classFile

    // ".class": classFile; ".jar" (any case): "shippingbox"; a text entry:
    // "doc.text"; anything else: "doc".
    explicit JavaFileIcon(const QString& path);
    JavaFileIcon(Kind k, QString n) : kind(k), name(std::move(n)) {}

    bool operator==(const JavaFileIcon& other) const {
        return kind == other.kind && (kind == classFile || name == other.name);
    }
};

}  // namespace halvern
