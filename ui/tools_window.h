#pragma once
// The surveying toolbox: single calculations beside an adjustment, on four
// pages. Each calculation runs when the user leaves a box or presses a
// button; the window copies the texts of its boxes into the calculation of
// core/toolbox.h and writes its texts back, or shows its message and leaves
// every box as it was. Nothing survives between calculations but the texts.

#include "ui/child_window.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace koral {

class TMainForm;

class Tfrmtools : public ChildWindow {
  Q_OBJECT
 public:
  explicit Tfrmtools(TMainForm& mainForm, QWidget* parent = nullptr);

  QTabWidget* Pages() const { return pages_; }

  // --- handlers -----------------------------------------------------------
  void Edit19Exit();                // angle conversion from the d.mmss box
  void Edit20Exit();                // from the degrees box
  void Edit21Exit();                // from the radians box
  void Button6Click();              // "计算&R": curve elements
  void Button4Click();              // "=>反算&V": distance and azimuth
  void Button5Click();              // "<=正算&W": the end point
  void Button1Click();              // "转换&R": the list, then where to save it
  void OpenCoordinateFile();        // "打开坐标文件"
  void SaveCoordinateFile();        // "保存坐标文件"
  void ComboBox4Change(int index);  // the ellipsoid list
  void Button2Click();              // "=>": geocentric to geodetic
  void Button3Click();              // "<=": geodetic to geocentric
  void Button7Click();              // "公共点求参数&G": seven parameters from a file
  void Button8Click();              // "七参数转换&T": the list, then where to save it
  void OpenPointFile();             // "打开坐标文件" of the seven-parameter page
  void SavePointFile();             // "保存坐标文件" of the seven-parameter page

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildSinglePage();
  QWidget* BuildTransformPage();
  QWidget* BuildGeodeticPage();
  QWidget* BuildSevenParameterPage();
  // Runs a calculation; its refusal becomes its message box.
  template <typename F>
  void Calculate(F&& calculation);

  TMainForm& mainForm_;
  QTabWidget* pages_;

  // Angle conversion.
  QLineEdit* Edit19;  // d.mmss
  QLineEdit* Edit20;  // decimal degrees
  QLineEdit* Edit21;  // radians
  // Curve elements.
  QLineEdit* Edit24;     // deflection angle, d.mmss
  QComboBox* ComboBox1;  // radius
  QComboBox* ComboBox2;  // first transition length
  QComboBox* ComboBox3;  // second transition length
  QPushButton* Button6;  // computes the curve
  QLabel* Label7;        // T1
  QLabel* Label9;        // p1
  QLabel* Label10;       // m1
  QLabel* Label12;       // T2
  QLabel* Label13;       // p2
  QLabel* Label14;       // m2
  QLabel* Label16;       // L
  // Azimuth and distance.
  QLineEdit* Edit1;      // X1
  QLineEdit* Edit2;      // Y1
  QLineEdit* Edit5;      // X2
  QLineEdit* Edit6;      // Y2
  QLineEdit* Edit22;     // distance
  QLineEdit* Edit23;     // azimuth, d.mmss
  QPushButton* Button4;  // inverse
  QPushButton* Button5;  // forward
  QCheckBox* CheckBox1;  // the last end point starts the next leg
  // Translation and rotation.
  QGroupBox* GroupBox4;   // the parameters, with the file menu
  QLineEdit* Edit3;       // common point, old X
  QLineEdit* Edit4;       // common point, old Y
  QLineEdit* Edit7;       // common point, new X
  QLineEdit* Edit8;       // common point, new Y
  QLineEdit* Edit9;       // common side, old azimuth, d.mmss
  QLineEdit* Edit10;      // common side, new azimuth, d.mmss
  QPushButton* Button1;   // transforms the list
  QPlainTextEdit* Memo1;  // the list to transform
  QPlainTextEdit* Memo2;  // the transformed list
  // Geodetic transformation.
  QLineEdit* Edit11;     // X
  QLineEdit* Edit12;     // Y
  QLineEdit* Edit13;     // Z
  QLineEdit* Edit14;     // B, d.mmss
  QLineEdit* Edit15;     // L, d.mmss
  QLineEdit* Edit16;     // h
  QComboBox* ComboBox4;  // the ellipsoids
  QLineEdit* Edit17;     // semi-major axis
  QLineEdit* Edit18;     // first eccentricity squared
  QPushButton* Button2;  // geocentric to geodetic
  QPushButton* Button3;  // geodetic to geocentric
  // Seven parameters.
  QGroupBox* GroupBox10;  // the parameters, with the file menu
  QLineEdit* Edit33;      // tx, m
  QLineEdit* Edit34;      // ty, m
  QLineEdit* Edit35;      // tz, m
  QLineEdit* Edit36;      // rx, arc-seconds
  QLineEdit* Edit37;      // ry, arc-seconds
  QLineEdit* Edit38;      // rz, arc-seconds
  QLineEdit* Edit39;      // s, ppm
  QComboBox* ComboBox5;   // the convention of the rotations
  QComboBox* ComboBox6;   // the model of the estimate's listing
  QCheckBox* CheckBox2;   // the exact rotation
  QPushButton* Button7;   // estimates from a common-points file
  QPushButton* Button8;   // transforms the list
  QPlainTextEdit* Memo3;  // the list to transform
  QPlainTextEdit* Memo4;  // the transformed list, or the estimate's listing
};

}  // namespace koral
