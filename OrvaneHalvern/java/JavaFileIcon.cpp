/*
 * Chooses an icon from the path alone, with the first matching test deciding, so .class and .jar
 * are settled before JavaText is asked.
 */
#include "java/JavaFileIcon.h"

#include "java/JavaText.h"

namespace halvern {

JavaFileIcon::JavaFileIcon(const QString& path) {
    if (path.endsWith(QLatin1String(".class"))) {
        kind = classFile;
    } else if (path.toLower().endsWith(QLatin1String(".jar"))) {
        name = QStringLiteral("shippingbox");
    } else if (JavaText::supports(path)) {
        name = QStringLiteral("doc.text");
    } else {
        name = QStringLiteral("doc");
    }
}

}  // namespace halvern
