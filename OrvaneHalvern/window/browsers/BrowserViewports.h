#pragma once
#include <QAbstractScrollArea>
#include <QPointer>
#include <functional>
#include <optional>

#include "workspace/model/WorkspaceServices.h"

namespace halvern {

// A browser's scroll area as the model sees it: its scroll origin, the
// folders an outline shows open, and a way to scroll back to a saved origin.
class ScrollViewport : public BrowserViewport {
    Q_OBJECT
public:
    using Expanded = std::function<std::optional<QSet<QString>>()>;
    // `layout` brings the area's content up to date before a restore.
    explicit ScrollViewport(QAbstractScrollArea* area, Expanded expanded = {},
                            std::function<void()> layout = {});

    bool isInWindow() const override;
    QPointF visibleOrigin() const override;
    std::optional<QSet<QString>> expandedFolders() const override;
    void scrollToOrigin(QPointF origin) override;

    QAbstractScrollArea* area() const { return area_; }

private:
    QPointer<QAbstractScrollArea> area_;
    Expanded expanded_;
    std::function<void()> layout_;
};

}  // namespace halvern
