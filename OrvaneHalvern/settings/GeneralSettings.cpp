/*
 * Supplies the general settings page with its size stops, their labels, the processor-core choices
 * and the core count. Slider positions and stored megabytes convert both ways through the one list
 * in mediaStops. The core count comes from the system unless a test has installed a function in
 * the shared override.
 */
#include "settings/GeneralSettings.h"

#include <unistd.h>

#include <algorithm>

#include "foundation/HalvernText.h"

namespace halvern::GeneralSettings {

namespace {
std::function<int()>& countOverride() {
    static std::function<int()> count;
    return count;
}
}  // namespace

const QList<int>& mediaStops() {
    static const QList<int> stops{10, 50, 100, 500, 1024, 2048};
    return stops;
}

int mediaStopIndex(qint64 storedMegabytes) {
    // Clamping precedes the narrowing to int, so 4294967396 becomes 1073741824, matches no stop
    // and yields index 2, rather than wrapping to 100.
    const qsizetype index = mediaStops().indexOf(int(std::clamp<qint64>(storedMegabytes, -1, 1 << 30)));
    return index >= 0 && mediaStops()[index] == storedMegabytes ? int(index) : 2;
}

int mediaStopAt(int position) { return mediaStops()[std::clamp(position, 0, int(mediaStops().size()) - 1)]; }

QString mediaSizeLabel(qint64 megabytes) {
    if (megabytes < 1024) return QString::number(megabytes) + QStringLiteral(" MB");
    return QString::number(megabytes / 1024) + QStringLiteral(" GB");
}

QList<CoreChoice> coreChoices(int activeCores) {
    QList<CoreChoice> choices{{halvernFormat(QStringLiteral("全部可用（%lld）"), qlonglong(activeCores)), 0}};
    for (int k = 1; k <= std::max(1, activeCores); ++k) choices.push_back({QString::number(k), k});
    return choices;
}

int activeProcessorCount() {
    // An empty function counts as no override, so passing one to the setter restores the system
    // count.
    if (countOverride()) return countOverride()();
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(std::min<long>(online, 4096)) : 1;
}

void setActiveProcessorCountForTesting(std::function<int()> count) { countOverride() = std::move(count); }

}  // namespace halvern::GeneralSettings
