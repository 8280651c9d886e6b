#pragma once
#include <QList>
#include <QString>
#include <functional>

namespace halvern {

// The rules of the general settings page that need no widgets.
namespace GeneralSettings {

// The largest audio or video file the hover preview plays, in megabytes: the
// six stops of the size slider, smallest first.
const QList<int>& mediaStops();
// The slider position a stored limit shows: its stop, else the 100 MB stop.
int mediaStopIndex(qint64 storedMegabytes);
// The stop at a slider position (clamped to the six).
int mediaStopAt(int position);
// The header's size label: "500 MB", "1 GB" (whole gigabytes, the rest dropped).
QString mediaSizeLabel(qint64 megabytes);

// One entry of the processor-cores picker: its face and the stored value.
struct CoreChoice {
    QString title;
    int value;
};
// "全部可用（n）" (value 0), then 1 ... max(1, n).
QList<CoreChoice> coreChoices(int activeCores);

// The count of processor cores online (the number the diagnostics report
// shows); tests replace it.
int activeProcessorCount();
void setActiveProcessorCountForTesting(std::function<int()> count);

}  // namespace GeneralSettings

}  // namespace halvern
