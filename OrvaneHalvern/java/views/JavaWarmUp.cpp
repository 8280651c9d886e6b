/*
 * Loads the fonts and draws the symbols of the Java views ahead of their use. The work is first
 * queued as small steps, then a timer belonging to the host runs one step per tick in queue order
 * and removes itself after the last. The results are thrown away, as the steps run only for their
 * side effects.
 */
#include "java/views/JavaWarmUp.h"

#include <QFontMetrics>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/widgets/HalvernStyle.h"
#include "java/JavaSession.h"
#include "java/views/JavaViewParts.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "window/browsers/MemberPictures.h"

namespace halvern {

void warmJavaViews(QWidget* host) {
    if (!host) return;
    QPointer<QWidget> widget(host);
    // Shared with the timer's handler, because the list must outlive this function.
    auto steps = std::make_shared<std::vector<std::function<void()>>>();
    // Every face of the browser: the outline, the cells' two lines, the
    // inspector, the buttons and the monospaced names. A line with Chinese
    // text loads the fallback faces too.
    for (const QFont& font :
         {HalvernStyle::font(13, QFont::DemiBold), HalvernStyle::font(13), HalvernStyle::font(12),
          HalvernStyle::font(12, QFont::Medium), HalvernStyle::font(11), HalvernStyle::font(10),
          javaMonospace(12), javaMonospace(11)})
        steps->push_back([font] {
            const QFontMetrics metrics(font);
            (void)metrics.horizontalAdvance(QStringLiteral("Order.class 类 接口 方法"));
            (void)metrics.elidedText(QStringLiteral("com.example.Order 订单"), Qt::ElideMiddle, 40);
        });
    // The symbols, drawn as the views draw them where their size and tint are
    // fixed, else looked up in the icon theme.
    const auto drawn = [widget](const QString& symbol, int side, const QColor& tint, qreal ratio) {
        // A ratio of 0 stands for the host's own, read when the step runs and not when it is
        // queued; a positive one, such as the 2.0 javaIconButton() uses, is passed on as it is.
        return [widget, symbol, side, tint, ratio] {
            (void)symbolPixmap(symbol, QSize(side, side), tint,
                               ratio > 0 || !widget ? ratio : widget->devicePixelRatioF());
        };
    };
    // Each layout symbol is drawn in two tints, which makes six steps for the three layouts.
    for (JavaLayout layout : {JavaLayout::packages, JavaLayout::tree, JavaLayout::columns}) {
        steps->push_back(drawn(JavaSession::layoutSymbol(layout), 14, WindowColors::secondaryLabel(), 0));
        steps->push_back(drawn(JavaSession::layoutSymbol(layout), 14, Qt::white, 0));
    }
    steps->push_back(drawn(QStringLiteral("eye"), 12, WindowColors::secondaryLabel(), 0));
    steps->push_back(drawn(QStringLiteral("magnifyingglass"), 13, WindowColors::secondaryLabel(), 0));
    steps->push_back(drawn(QStringLiteral("sidebar.right"), 14, WindowColors::secondaryLabel(), 2.0));
    steps->push_back(drawn(QStringLiteral("xmark.circle.fill"), 14, WindowColors::secondaryLabel(), 2.0));
    steps->push_back(drawn(QStringLiteral("chevron.right"), 10, appPurple(), 0));
    steps->push_back(drawn(QStringLiteral("chevron.left"), 12, appPurple(), 2.0));
    for (const char* symbol :
         {"chevron.left", "cup.and.saucer", "folder.fill", "shippingbox", "doc.text", "doc"})
        steps->push_back([name = QString::fromLatin1(symbol)] { (void)symbolIcon(name); });
    steps->push_back([widget] {
        (void)classFileIcon().pixmap(QSize(16, 16), widget ? widget->devicePixelRatioF() : 1.0);
    });

    // As a child of the host, the timer goes when the host does, and the remaining steps with it.
    auto* timer = new QTimer(host);
    timer->setObjectName(QStringLiteral("java.warmUp"));
    // An interval of zero fires once the waiting events are handled, so input and painting get
    // their turn between steps.
    timer->setInterval(0);
    auto next = std::make_shared<size_t>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, steps, next] {
        // Ending takes one tick more than there are steps. The timer is inside its own signal
        // here, hence deleteLater() and not a direct delete.
        if (*next >= steps->size()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        (*steps)[(*next)++]();
    });
    timer->start();
}

}  // namespace halvern
