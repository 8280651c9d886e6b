// handoff_probe UUID ACTION: consumes one hand-off at the current time and
// prints each file URL on a line; exit 0 when it got any, 1 when not, 2 on
// bad arguments.
#include <cstdio>

#include "handoff/HalvernSelection.h"

int main(int argc, char** argv) {
    using namespace halvern;
    if (argc != 3) return 2;
    const auto id = HalvernSelection::canonicalUuid(QString::fromUtf8(argv[1]));
    const auto action = halvernAction(QString::fromUtf8(argv[2]));
    if (!id || !action) return 2;
    const QList<QUrl> urls = HalvernSelection::consume(*id, *action, HalvernSelection::now());
    for (const QUrl& url : urls) std::printf("%s\n", url.toString(QUrl::FullyEncoded).toUtf8().constData());
    return urls.isEmpty() ? 1 : 0;
}
