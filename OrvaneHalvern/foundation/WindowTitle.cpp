/*
 * Escapes a title's own placeholders first, so the mark appended afterwards stays single.
 */
#include "foundation/WindowTitle.h"

namespace halvern {

QString windowTitleText(QString title) {
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title + QStringLiteral("[*]");
}

}  // namespace halvern
