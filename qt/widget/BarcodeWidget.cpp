#include "tarvik/qt/BarcodeWidget.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMimeData>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>
#include <QtGlobal>
#include <cmath>
#include <cstring>

#include "Barcode.h"
#include "Render.h"
#include "Symbology.h"
#include "host/controls.h"
#include "host/files.h"
#include "host/picture.h"

namespace Tarvik {

namespace {

static_assert(BarcodeWidget::Interleaved2of5 == static_cast<int>(barcode::btInterleaved2of5) &&
              BarcodeWidget::Code39 == static_cast<int>(barcode::btCode39) &&
              BarcodeWidget::EAN13 == static_cast<int>(barcode::btEAN13) &&
              BarcodeWidget::EAN8 == static_cast<int>(barcode::btEAN8),
              "the widget's symbologies are the control's, in the control's order");

// The columns the caption's quiet margin adds to the picture.
constexpr int CaptionMargins = 2 * barcode::QuietMargin;

const char* const DefaultDigits = "000000000000";

// Colours: QColor and the control's 0x00BBGGRR.
host::TColor ToTColor(const QColor& c) {
    return static_cast<host::TColor>(c.red() | c.green() << 8 | c.blue() << 16);
}

QColor ToQColor(host::TColor c) {
    const host::TColor rgb = host::ColorToRGB(c);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QString FromBytes(const host::String& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// The control's 8-bit text: Latin-1 characters as their byte, every other character as '?'.
host::String ToLatin1(const QString& text, int& replaced) {
    host::String bytes;
    replaced = 0;
    const QList<uint> codes = text.toUcs4();
    bytes.reserve(static_cast<std::size_t>(codes.size()));
    for (uint code : codes) {
        if (code <= 0xFF) {
            bytes += static_cast<char>(code);
        } else {
            bytes += '?';
            ++replaced;
        }
    }
    return bytes;
}

// A QImage holding a copy of 24-bit blue-green-red pixels; null for an empty picture.
QImage ToImage(const host::TImageView& v) {
    if (v.Width <= 0 || v.Height <= 0)
        return {};
    QImage image(v.Width, v.Height, QImage::Format_BGR888);
    if (image.isNull())
        return {};
    for (int y = 0; y < v.Height; ++y)
        std::memcpy(image.scanLine(y), v.Row(y), static_cast<std::size_t>(v.Width) * 3);
    return image;
}

// `picture` stretched to width x height by the control's own nearest-neighbour stretch.
QImage Stretched(const host::TImageView& picture, int width, int height) {
    if (picture.Width <= 0 || picture.Height <= 0 || width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_BGR888);
    if (image.isNull())
        return {};
    host::TRasterDC dc(image.bits(), width, height, image.bytesPerLine());
    dc.StretchImage(host::Rect(0, 0, width, height), picture);
    return image;
}

// Points per unit of a page layout.
double PointsPer(QPageLayout::Unit unit) {
    switch (unit) {
    case QPageLayout::Millimeter: return 72.0 / 25.4;
    case QPageLayout::Point: return 1.0;
    case QPageLayout::Inch: return 72.0;
    case QPageLayout::Pica: return 12.0;
    case QPageLayout::Didot: return 72.0 / 25.4 * 0.376;
    case QPageLayout::Cicero: return 72.0 / 25.4 * 4.512;
    }
    return 72.0 / 25.4;
}

bool InLayout(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    return parent != nullptr && parent->layout() != nullptr && parent->layout()->indexOf(w) >= 0;
}

}  // namespace

class BarcodeWidgetPrivate {
public:
    // The control itself, without an owner: the widget owns it.
    std::unique_ptr<barcode::TBarcode> control = std::make_unique<barcode::TBarcode>(nullptr);
    QImage picture;  // the module bitmap
    QImage shown;    // what the control's Paint drew at the control's size
    QString warning;
    bool fitting = false, fitQueued = false;

    // The widget's properties as they stand, to tell which of them a change touched.
    struct Snapshot {
        QString digits, modules, warning;
        int type;
        bool caption, autoWidth, rescale;
        QColor bar, background;
    };
    Snapshot snapshot() const {
        const barcode::TBarcode& c = *control;
        return {FromBytes(c.Digits()), FromBytes(c.BarStr()), warning,  int(c.BarcodeType()),
                c.BarCaption(),        c.AutoWidth(),          c.RescaleEAN(), ToQColor(c.BarColor()),
                ToQColor(c.BackgroundColor())};
    }

    // The symbol's width in modules for `content` under `type` after the control's correction,
    // the caption's margins included.
    static long long symbolWidth(barcode::TBarcodeType type, const host::String& content) {
        if (content.empty())
            return CaptionMargins;
        const barcode::TEncodingReport report = barcode::ReportEncoding(type, content);
        host::String modules;
        barcode::Encode(report.Made, report.Content, modules);
        return static_cast<long long>(modules.size()) + CaptionMargins;
    }

    void setWarning(const QString& text) {
        warning = text;
        if (!text.isEmpty())
            qWarning("Tarvik::BarcodeWidget: %s", qPrintable(text));
    }
};

BarcodeWidget::BarcodeWidget(QWidget* parent) : QWidget(parent), d(std::make_unique<BarcodeWidgetPrivate>()) {
    // The control sizes itself; layouts keep the size it asks for unless told otherwise.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(d->control->Width(), d->control->Height());
    takePicture();
    fitToControl();
}

BarcodeWidget::~BarcodeWidget() = default;

// Every property change runs here: the control takes the widget's size, the change is applied
// through the control's setter (which encodes and renders), the control's Paint settles its
// size, the widget follows it, and the signals of whatever changed are emitted.
template <class F>
void BarcodeWidget::change(F&& apply) {
    const BarcodeWidgetPrivate::Snapshot before = d->snapshot();
    barcode::TBarcode& c = *d->control;
    if (c.Width() != width() || c.Height() != height())
        c.SetBounds(0, 0, width(), height());
    try {
        apply();
    } catch (const std::exception& e) {
        // The control's own failure (memory for the picture, most likely): it is reported and
        // the control renders the content it had before.
        d->setWarning(tr("the change could not be made: %1").arg(QString::fromLocal8Bit(e.what())));
        try {
            c.SetDigits(host::String(before.digits.toLatin1().constData(), static_cast<std::size_t>(before.digits.size())));
        } catch (const std::exception&) {
        }
    }
    takePicture();
    fitToControl();
    update();
    const BarcodeWidgetPrivate::Snapshot after = d->snapshot();
    if (after.digits != before.digits)
        Q_EMIT digitsChanged(after.digits);
    if (after.type != before.type)
        Q_EMIT barcodeTypeChanged(static_cast<BarcodeType>(after.type));
    if (after.caption != before.caption)
        Q_EMIT barCaptionChanged(after.caption);
    if (after.autoWidth != before.autoWidth)
        Q_EMIT autoWidthChanged(after.autoWidth);
    if (after.rescale != before.rescale)
        Q_EMIT rescaleEANChanged(after.rescale);
    if (after.bar != before.bar)
        Q_EMIT barColorChanged(after.bar);
    if (after.background != before.background)
        Q_EMIT backgroundColorChanged(after.background);
    if (after.modules != before.modules)
        Q_EMIT modulesChanged(after.modules);
    if (after.warning != before.warning)
        Q_EMIT warningChanged(after.warning);
}

// Takes the control's picture and lets the control paint itself, as the host does after a
// change: its Paint sets its width (AutoWidth) and the height of EAN symbols (RescaleEAN) and
// stretches the picture over itself; a changed size paints once more.
void BarcodeWidget::takePicture() {
    barcode::TBarcode& c = *d->control;
    d->picture = ToImage(c.Bitmap().View());
    QImage surface;
    for (int round = 0; round < 4; ++round) {
        const int w = c.Width(), h = c.Height();
        surface = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_BGR888);
        if (surface.isNull())
            break;
        surface.fill(Qt::white);
        host::TRasterDC dc(surface.bits(), surface.width(), surface.height(), surface.bytesPerLine());
        c.PaintTo(&dc, host::TPoint{0, 0});
        if (c.Width() == w && c.Height() == h)
            break;
    }
    // The widget paints itself; nothing waits in the host's paint queue for the control.
    host::Application().Forget(&c);
    if (d->picture.isNull() || c.Width() <= 0 || c.Height() <= 0 || surface.size() != QSize(c.Width(), c.Height()))
        d->shown = QImage();
    else
        d->shown = surface;
}

void BarcodeWidget::fitToControl() {
    d->fitQueued = false;
    updateGeometry();
    const QSize wanted(d->control->Width(), d->control->Height());
    if (size() != wanted) {
        d->fitting = true;
        resize(wanted);
        d->fitting = false;
    }
}

// ---- Properties ------------------------------------------------------------------------------
QString BarcodeWidget::digits() const { return FromBytes(d->control->Digits()); }

void BarcodeWidget::setDigits(const QString& text) {
    int replaced = 0;
    const host::String bytes = ToLatin1(text, replaced);
    const long long w = BarcodeWidgetPrivate::symbolWidth(d->control->BarcodeType(), bytes);
    if (w > maximumSymbolWidth()) {
        const QString before = d->warning;
        d->setWarning(tr("content of %1 characters refused: its symbol would be %2 modules wide, more than %3")
                          .arg(text.size())
                          .arg(w - CaptionMargins)
                          .arg(maximumSymbolWidth() - CaptionMargins));
        if (d->warning != before)
            Q_EMIT warningChanged(d->warning);
        return;
    }
    change([&] {
        d->setWarning(replaced == 0   ? QString()
                      : replaced == 1 ? tr("1 character outside Latin-1 replaced by '?'")
                                      : tr("%1 characters outside Latin-1 replaced by '?'").arg(replaced));
        d->control->SetDigits(bytes);
    });
}

void BarcodeWidget::resetDigits() { setDigits(QString::fromLatin1(DefaultDigits)); }

BarcodeWidget::BarcodeType BarcodeWidget::barcodeType() const { return static_cast<BarcodeType>(d->control->BarcodeType()); }

void BarcodeWidget::setBarcodeType(BarcodeType type) {
    if (type < Interleaved2of5 || type > EAN8) {
        qWarning("Tarvik::BarcodeWidget: %d is not a barcode type", int(type));
        return;
    }
    const auto t = static_cast<barcode::TBarcodeType>(type);
    if (BarcodeWidgetPrivate::symbolWidth(t, d->control->Digits()) > maximumSymbolWidth()) {
        const QString before = d->warning;
        d->setWarning(tr("barcode type %1 refused: the content's symbol would be too wide").arg(int(type)));
        if (d->warning != before)
            Q_EMIT warningChanged(d->warning);
        return;
    }
    change([&] { d->control->SetBarcodeType(t); });
}

void BarcodeWidget::resetBarcodeType() { setBarcodeType(Interleaved2of5); }

bool BarcodeWidget::barCaption() const { return d->control->BarCaption(); }
void BarcodeWidget::setBarCaption(bool on) {
    change([&] { d->control->SetBarCaption(on); });
}
void BarcodeWidget::resetBarCaption() { setBarCaption(false); }

bool BarcodeWidget::autoWidth() const { return d->control->AutoWidth(); }
void BarcodeWidget::setAutoWidth(bool on) {
    change([&] { d->control->SetAutoWidth(on); });
}
void BarcodeWidget::resetAutoWidth() { setAutoWidth(true); }

bool BarcodeWidget::rescaleEAN() const { return d->control->RescaleEAN(); }
void BarcodeWidget::setRescaleEAN(bool on) {
    change([&] { d->control->SetRescaleEAN(on); });
}
void BarcodeWidget::resetRescaleEAN() { setRescaleEAN(true); }

QColor BarcodeWidget::barColor() const { return ToQColor(d->control->BarColor()); }
void BarcodeWidget::setBarColor(const QColor& color) {
    if (!color.isValid()) {
        qWarning("Tarvik::BarcodeWidget: an invalid bar colour is ignored");
        return;
    }
    change([&] { d->control->SetBarColor(ToTColor(color)); });
}
void BarcodeWidget::resetBarColor() { setBarColor(Qt::black); }

QColor BarcodeWidget::backgroundColor() const { return ToQColor(d->control->BackgroundColor()); }
void BarcodeWidget::setBackgroundColor(const QColor& color) {
    if (!color.isValid()) {
        qWarning("Tarvik::BarcodeWidget: an invalid background colour is ignored");
        return;
    }
    change([&] { d->control->SetBackgroundColor(ToTColor(color)); });
}
void BarcodeWidget::resetBackgroundColor() { setBackgroundColor(Qt::white); }

QString BarcodeWidget::modules() const { return FromBytes(d->control->BarStr()); }

QString BarcodeWidget::checkDigit() const {
    const barcode::TBarcode& c = *d->control;
    return c.Digits().empty() ? QString() : FromBytes(barcode::CheckDigitOf(c.BarcodeType(), c.Digits()));
}

QString BarcodeWidget::warning() const { return d->warning; }

QImage BarcodeWidget::picture() const { return d->picture; }

QSize BarcodeWidget::sizeHint() const { return {d->control->Width(), d->control->Height()}; }
QSize BarcodeWidget::minimumSizeHint() const { return {0, 0}; }

// ---- Events ----------------------------------------------------------------------------------
void BarcodeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!d->shown.isNull() && d->shown.size() == size()) {
        p.drawImage(0, 0, d->shown);
        return;
    }
    // A size the control did not choose (a layout's): the picture stretched over the widget,
    // nearest neighbour, as the control's Paint stretches it.
    const QImage image = Stretched(d->control->Bitmap().View(), width(), height());
    if (!image.isNull())
        p.drawImage(0, 0, image);
}

void BarcodeWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (d->fitting)
        return;
    barcode::TBarcode& c = *d->control;
    if (c.Width() == width() && c.Height() == height())
        return;
    // Resized from outside: the control takes the size without rendering again (its picture
    // is stretched until the next change), and its Paint applies AutoWidth and RescaleEAN.
    c.SetBounds(0, 0, width(), height());
    takePicture();
    updateGeometry();
    if ((c.Width() != width() || c.Height() != height()) && !InLayout(this) && !d->fitQueued) {
        d->fitQueued = true;
        QMetaObject::invokeMethod(this, &BarcodeWidget::fitToControl, Qt::QueuedConnection);
    }
}

void BarcodeWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    // The caption's font is the widget's own once it was set on the widget; until then the
    // control keeps its built-in face.
    host::TFont face;
    if (testAttribute(Qt::WA_SetFont)) {
        const QFont f = font();
        if (f.resolveMask() & QFont::FamiliesResolved || f.resolveMask() & QFont::FamilyResolved)
            face.SetName(host::String(f.family().toUtf8().constData()));
        if (f.pixelSize() > 0)
            face.SetHeight(-f.pixelSize());
        else if (f.pointSizeF() > 0 && f.pointSizeF() == std::floor(f.pointSizeF()))
            face.SetSize(f.pointSize());
        else if (f.pointSizeF() > 0)
            face.SetHeight(-qRound(f.pointSizeF() * face.PixelsPerInch() / 72.0));
        host::TFontStyles style = 0;
        if (f.bold())
            style |= host::fsBold;
        if (f.italic())
            style |= host::fsItalic;
        if (f.underline())
            style |= host::fsUnderline;
        if (f.strikeOut())
            style |= host::fsStrikeOut;
        face.SetStyle(style);
    }
    face.SetColor(d->control->Font()->Color());
    change([&] { d->control->Font()->Assign(&face); });
}

// ---- Actions ---------------------------------------------------------------------------------
bool BarcodeWidget::saveBarcode(const QString& fileName) {
    if (fileName.isEmpty())
        return false;
    const QByteArray encoded = QFile::encodeName(fileName);
    const host::String name(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    if (QFileInfo(fileName).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return d->control->SaveBarcode(name);
    // The host's PNG of the module bitmap through the host's writer, as `tarvik save` writes it.
    try {
        host::ReplaceFile(name, host::EncodePNG(d->control->Bitmap()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void BarcodeWidget::copyBarcode() {
    auto* mime = new QMimeData;
    if (!d->picture.isNull())
        mime->setImageData(d->picture);
    mime->setText(digits());
    QGuiApplication::clipboard()->setMimeData(mime);
}

bool BarcodeWidget::printBarcode(QPagedPaintDevice* device, const QRectF& rect, QPageLayout::Unit unit) {
    if (device == nullptr || d->picture.isNull())
        return false;
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || !(rect.width() > 0) || !(rect.height() > 0))
        return false;
    // The rectangle is measured from the top-left corner of the paintable area and must lie on it.
    const QSizeF paintable = device->pageLayout().paintRect(unit).size();
    const double slack = 1e-6 * std::max(paintable.width(), paintable.height());
    if (rect.left() < -slack || rect.top() < -slack || rect.right() > paintable.width() + slack ||
        rect.bottom() > paintable.height() + slack)
        return false;
    // Device pixels: the painter's coordinates on a paged device, from the paintable area's corner.
    const double fx = PointsPer(unit) / 72.0 * device->logicalDpiX();
    const double fy = PointsPer(unit) / 72.0 * device->logicalDpiY();
    const int x0 = qRound(rect.left() * fx), x1 = qRound(rect.right() * fx);
    const int y0 = qRound(rect.top() * fy), y1 = qRound(rect.bottom() * fy);
    // Every module covers whole device pixels: the picture is stretched to the device's pixels
    // by the control's stretch and then placed one to one.
    const QImage image = Stretched(d->control->Bitmap().View(), std::max(x1 - x0, 1), std::max(y1 - y0, 1));
    if (image.isNull())
        return false;
    QPainter own;
    QPainter* painter = nullptr;
    if (device->paintingActive()) {
        painter = device->paintEngine() != nullptr ? device->paintEngine()->painter() : nullptr;
        if (painter == nullptr)
            return false;
    } else {
        if (!own.begin(device))
            return false;
        painter = &own;
    }
    painter->save();
    painter->setViewTransformEnabled(false);
    painter->setWorldTransform(QTransform());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A PDF keeps the pixels as they are instead of compressing them as a photograph.
    painter->setRenderHint(QPainter::LosslessImageRendering, true);
    painter->drawImage(QPoint(x0, y0), image);
    painter->restore();
    if (own.isActive())
        own.end();
    return true;
}

}  // namespace Tarvik
