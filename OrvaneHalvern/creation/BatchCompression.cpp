/*
 * Supplies the batch texts and the parts of a run that need no scheduling: its results, the row
 * order for display, waiting for its end, and the progress rule. BatchCompressionCenter moves the
 * rows between states and counts them; the code here mostly reads those rows and counts. Progress
 * enters through applyProgress, which updates a row's percentage and the run's progressUnits
 * together.
 */
#include "creation/BatchCompression.h"

#include <algorithm>
#include <set>

#include "foundation/HalvernText.h"
#include "platform/DetachedTask.h"

namespace halvern {

namespace {

// Every key of the table, for the translation files (batchText looks them up by value).
[[maybe_unused]] const char* const batchKeys[] = {
    HALVERN_TABLE_TEXT("BatchCompression", "分别创建压缩包", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "取消整批", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "完成", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "展开队列", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "收起队列", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "已完成 %ld 项", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "失败 %ld 项", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "已取消 %ld 项", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "共 %ld 项", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "等待中", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "正在压缩", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "正在取消", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "已完成", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "已取消", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "失败", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "取消", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "存储位置不能位于本批次的来源文件夹内。", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "批量压缩队列", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "暂无批量任务", ""),
    HALVERN_TABLE_TEXT("BatchCompression", "清除已查看的失败记录", ""),
};

}  // namespace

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
    // With five rows of which 3 and then 1 failed, failureOrder is {3, 1} and the result is 0, 2,
    // 4, 3, 1. The set serves only the lookup.
    const std::set<int> failedRows(failureOrder.begin(), failureOrder.end());
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (!failedRows.count(i)) order.push_back(i);
    order.insert(order.end(), failureOrder.begin(), failureOrder.end());
    return order;
}

void BatchCompressionRun::waitForCompletion(std::function<void()> resume) {
    // A run without rows is not active either, so it resumes at once. Otherwise the callback waits
    // in listeners until BatchCompressionCenter::finish calls it.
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
    // Progress posted by a worker can arrive after the row was cancelled or ended; dropping it
    // keeps the row's last message and percentage.
    if (row.state != BatchCompressionRow::State::running) return;
    row.message = label;
    if (total >= 1) {
        const double fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
        // 2 of 3 gives 66, and 3 of 3 gives 99, because the center sets 100 on success. A later
        // report that works out at 30 leaves 66 in place, and progressUnits grows by the
        // difference only.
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
