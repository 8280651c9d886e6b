/*
 * Wraps an icon in an engine that recolours its shape whenever it is drawn. paint() works out the
 * device pixels and asks pixmap(), which takes the colour from symbolTint() and keeps the finished
 * picture in Qt's global pixmap cache. Because the colour is read per draw and is part of the
 * cache key, a palette change leads to a new picture without the icon being replaced.
 */
#include "platform/SymbolTint.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>

namespace halvern {

namespace {

class PaletteTintEngine final : public QIconEngine {
public:
    explicit PaletteTintEngine(QIcon source) : source_(std::move(source)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The mode affects the picture through this colour alone, so the key holds the colour and
        // not the mode: Normal and Active share one entry.
        const QColor tint = symbolTint(mode);
        // A theme icon keeps its cache key when the icon theme changes under it,
        // so the theme is part of the key: a live switch draws the new shape.
        const QString key = QStringLiteral("halvern.tint.%1.%2x%3.%4.%5.%6.%7")
                                .arg(source_.cacheKey())
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(state))
                                .arg(tint.rgba(), 8, 16, QLatin1Char('0'))
                                .arg(QIcon::themeName())
                                .arg(qHash(QIcon::themeSearchPaths()));
        QPixmap out;
        if (QPixmapCache::find(key, &out)) return out;
        // The shape in its normal mode: the tint replaces whatever colour the
        // theme drew it in, and the style's own disabled fading with it.
        QPixmap shape = source_.pixmap(size, QIcon::Normal, state);
        // Sizes here are device pixels; a ratio left on the shape would shrink it when drawn onto
        // the canvas.
        shape.setDevicePixelRatio(1.0);
        out = QPixmap(size);
        out.fill(Qt::transparent);
        if (!shape.isNull()) {
            if (shape.size() != size)
                shape = shape.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter p(&out);
            p.drawPixmap((size.width() - shape.width()) / 2, (size.height() - shape.height()) / 2, shape);
            // Replaces the colour wherever the shape is opaque and keeps its transparency, soft
            // edges included.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(out.rect(), tint);
        }
        // An empty shape is cached too, as a fully transparent picture of the requested size.
        QPixmapCache::insert(key, out);
        return out;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // A 24x24 rectangle on a device of ratio 1.5 asks for 36x36 pixels. The ratio is set on
        // this copy, which detaches, so the cached picture keeps 1.0.
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return source_.availableSizes(mode, state);
    }
    QString iconName() override { return source_.name(); }
    bool isNull() override { return source_.isNull(); }
    QString key() const override { return QStringLiteral("halvern.paletteTint"); }
    // The copied source shares its cache key with the original, so clones find the same cached
    // pictures.
    QIconEngine* clone() const override { return new PaletteTintEngine(source_); }

private:
    QIcon source_;
};

}  // namespace

QColor symbolTint(QIcon::Mode mode) {
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
    }
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

QIcon paletteTintedIcon(const QIcon& source) {
    // Passed through unwrapped, so the caller still gets a plain null icon.
    if (source.isNull()) return source;
    return QIcon(new PaletteTintEngine(source));
}

}  // namespace halvern
