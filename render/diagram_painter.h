#pragma once
// Paints the network diagram's primitives with QPainter on any paint
// device: the window's picture, a printer page, a bitmap, a PDF. Page
// centimetres become device pixels at the resolution given, rounded to the
// nearest pixel; a text's pixel size is its point size at that resolution,
// so every device shows the same picture at its own size.
//
// Fonts need a QGuiApplication (the offscreen platform will do).

#include <QImage>
#include <QPainter>
#include <string>

#include "output/diagram_layout.h"

namespace koral {

// Black on what the device already shows: the caller clears the picture.
void PaintDiagram(QPainter& painter, const Diagram& diagram, int dpiX, int dpiY);

// The whole page on white, at the resolution.
QImage DiagramImage(const Diagram& diagram, int dpiX, int dpiY);

enum class BitmapFormat { Bmp, Png };

// The page as a bitmap at the resolution, written atomically: a Windows
// bitmap unless PNG is asked for, whatever the file's extension. FileError
// when the file cannot be written.
void WriteDiagramBitmap(const std::string& path, const Diagram& diagram, int dpiX, int dpiY,
                        BitmapFormat format = BitmapFormat::Bmp);

// A one-page PDF of the layout's page at the layout's resolution, its
// fonts embedded.
std::string DiagramPdf(const Diagram& diagram);
void WriteDiagramPdf(const std::string& path, const Diagram& diagram);

}  // namespace koral
