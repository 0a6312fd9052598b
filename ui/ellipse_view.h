#pragma once
// The error ellipse of the tunnel's breakthrough point, drawn to scale in
// the picture area of the page "贯差预计": the plane's axes (x north up,
// y east to the right), the ellipse with its two semi-axes and their
// lengths, and a scale bar in millimetres. Empty until an estimate gives
// an ellipse.

#include <QWidget>
#include <optional>

#include "core/error_ellipse.h"

namespace koral {

class EllipseView : public QWidget {
  Q_OBJECT
 public:
  explicit EllipseView(QWidget* parent = nullptr);

  void SetEllipse(const ErrorEllipse& ellipse);
  void Clear();
  const std::optional<ErrorEllipse>& Ellipse() const { return ellipse_; }

  // The drawing's scale and the length its bar stands for; 0 while empty.
  double PixelsPerMm() const { return pixelsPerMm_; }
  double ScaleBarMm() const { return scaleBarMm_; }

  // The two labels of the semi-axes, as drawn: "a=12.3mm", "b=4.5mm".
  QString MajorLabel() const;
  QString MinorLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Rescale();

  std::optional<ErrorEllipse> ellipse_;
  double pixelsPerMm_ = 0;
  double scaleBarMm_ = 0;
};

}  // namespace koral
