#include "creation/BatchCompression.h"

#include <algorithm>
#include <set>

#include "foundation/HalvernText.h"
#include "platform/DetachedTask.h"

namespace halvern {

QString batchText(const QString& key) { return halvernTableText(QStringLiteral("BatchCompression"), key); }

QString batchCount(const QString& key, int64_t count) {
    return formatWithArguments(batchText(key), {FormatArgument(static_cast<qlonglong>(count))});
}

BatchCompressionRun::~BatchCompressionRun() {
    // The panel goes first: its widgets observe this run.
    panel.reset();
}

std::vector<QString> BatchCompressionRun::successfulOutputs() const {
    std::vector<QString> outputs;
    for (const auto& row : rows)
        if (row->output) outputs.push_back(*row->output);
    return outputs;
}

std::vector<int> BatchCompressionRun::displayOrder() const {
    const std::set<int> failedRows(failureOrder.begin(), failureOrder.end());
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (!failedRows.count(i)) order.push_back(i);
    order.insert(order.end(), failureOrder.begin(), failureOrder.end());
    return order;
}

void BatchCompressionRun::waitForCompletion(std::function<void()> resume) {
    if (!isActive()) {
        resume();
        return;
    }
    listeners.push_back(std::move(resume));
}

void BatchCompressionRun::setExpanded(bool value) {
    if (expanded == value) return;
    expanded = value;
    emit expandedChanged(value);
    emit changed();
}

void BatchCompressionRun::applyProgress(int index, const QString& label, int64_t done, int64_t total) {
    if (index < 0 || index >= static_cast<int>(rows.size())) return;
    BatchCompressionRow& row = *rows[static_cast<size_t>(index)];
    if (row.state != BatchCompressionRow::State::running) return;
    row.message = label;
    if (total >= 1) {
        const double fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
        const int candidate = std::min(99, static_cast<int>(fraction * 100));
        const int old = row.percentage.value_or(0);
        const int next = std::max(candidate, old);
        progressUnits += next - old;
        row.percentage = next;
    }
    emit row.changed();
    emit changed();
}

}  // namespace halvern
