// Helpers of the Qt suites: the control's own files, pictures compared pixel by pixel, scanners.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "support.h"

namespace qt_support {

using namespace testing_support;

// The picture `tarvik save` writes for `args` (the command line's own file), or a null image.
inline QImage SavedPicture(const TempDir& dir, const std::string& args, std::string* file = nullptr) {
    static int n = 0;
    const std::string path = dir / ("saved" + std::to_string(++n) + ".bmp");
    if (file != nullptr)
        *file = path;
    if (Run(BinDir() + "/tarvik save " + args + " -o " + Quote(path)).Status != 0)
        return {};
    return QImage(QString::fromStdString(path));
}

inline QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// A picture on a white margin, each pixel made `scale` by `scale`: what a scanner reads best.
inline QImage ForScanner(const QImage& picture, int scale = 3, int margin = 40) {
    const QImage big = Rgb(picture).scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage out(big.width() + 2 * margin, big.height() + 2 * margin, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(margin, margin, big);
    return out;
}

// A form as Qt Designer writes it: a form of `width` x `height` holding one barcode widget with
// the new control's geometry and the <property> elements given.
inline QByteArray FormXml(const QString& barcodeProperties, int width = 400, int height = 300) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <property name="geometry"><rect><x>0</x><y>0</y><width>%2</width><height>%3</height></rect></property>
  <widget class="Tarvik::BarcodeWidget" name="barcode">
   <property name="geometry"><rect><x>10</x><y>10</y><width>117</width><height>70</height></rect></property>
%1
  </widget>
 </widget>
 <customwidgets>
  <customwidget>
   <class>Tarvik::BarcodeWidget</class>
   <extends>QWidget</extends>
   <header>tarvik/qt/BarcodeWidget.h</header>
  </customwidget>
 </customwidgets>
 <resources/>
 <connections/>
</ui>
)")
        .arg(barcodeProperties)
        .arg(width)
        .arg(height)
        .toUtf8();
}

}  // namespace qt_support
