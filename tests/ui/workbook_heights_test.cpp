// The height fit in the workbook window, driven as a user drives it: the
// settings group "高程拟合" filled in, F8, the page "高程拟合" with its
// table and its line, the geoid list's "其他格网文件...", the side file.

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabBar>

#include "support/gtx_grid.h"
#include "ui/controls.h"
#include "ui/info_pane.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

// The sample's points: H = h − N(EGM96) − 0.03 m, two of them check points.
constexpr const char* kKnown =
    "GP01 679.1801\r\nGP02 667.0371\r\nGP03 688.6213\r\nGP04 659.5805 检核\r\nGP05 646.4930 "
    "check\r\n";

class WorkbookHeightsTest : public WorkbookTest {
 protected:
  Tfrmworkbook* OpenSample() {
    CopySample("sample.vct");
    CopySample("sample.KRL");
    WriteGbk(Path("known.txt"), kKnown);
    Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
    EXPECT_NE(wb, nullptr);
    return wb;
  }

  // Opens the drop-down list and clicks the item.
  static void Pick(QComboBox* box, const char* text) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 2000));
    const int row = box->findText(QString::fromUtf8(text));
    ASSERT_GE(row, 0) << text;
    const QModelIndex index = box->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QApplication::processEvents();
  }

  static QStringList Row(const TableModel* model, int row) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) {
      cells << model->index(row, c).data(Qt::DisplayRole).toString();
    }
    return cells;
  }
};

TEST_F(WorkbookHeightsTest, TheGroupThenF8ThenThePage) {
  Tfrmworkbook* wb = OpenSample();
  ASSERT_NE(wb, nullptr);
  // The page is there before any run, and says why it is empty.
  ShowPage(wb, "高程拟合");
  EXPECT_TRUE(wb->Pages()->currentWidget()->isAncestorOf(wb->HeightPage()));
  EXPECT_TRUE(wb->HeightCaption()->text().startsWith(U("没有高程拟合结果")));
  EXPECT_EQ(wb->Model(TableId::ADOheight)->rowCount(), 0);

  ShowPage(wb, "设置");
  // The defaults: no file, 平面, 无, δ only for the multiquadric.
  EXPECT_EQ(Text(wb, "Edit21"), "");
  EXPECT_EQ(Text(wb, "ComboBox12"), "平面");
  EXPECT_EQ(Text(wb, "ComboBox13"), "无");
  EXPECT_FALSE(wb->Control("Edit22")->isEnabled());
  auto* models = Control<QComboBox>(wb, "ComboBox12");
  Pick(models, "多面函数");
  EXPECT_TRUE(wb->Control("Edit22")->isEnabled());
  Pick(models, "平面");
  EXPECT_FALSE(wb->Control("Edit22")->isEnabled());

  // 浏览... chooses the file; EGM96 from the list.
  dialogs_->File(Path("known.txt"));
  Click(wb, "Button6");
  EXPECT_EQ(dialogs_->shown.back().state.title, "选择已知高程文件");
  EXPECT_EQ(Text(wb, "Edit21"), Path("known.txt"));
  Pick(Control<QComboBox>(wb, "ComboBox13"), "EGM96");
  EXPECT_EQ(wb->Book().form.heightGeoid, "egm96");

  PressF8(wb->Pages());
  WaitForRun(wb);
  EXPECT_TRUE(dialogs_->messages.empty()) << dialogs_->messages.front().toStdString();

  // The section in the pane, with its warnings in yellow.
  const std::vector<LogLine> pane = form_->InfoLog().Lines();
  bool section = false, yellow = false;
  for (const LogLine& line : pane) {
    section = section || line.text == "{--------高程拟合--------}";
    yellow = yellow || (line.colour == kYellow && line.text.starts_with("拟合点3个, 宜多于"));
  }
  EXPECT_TRUE(section);
  EXPECT_TRUE(yellow);

  // "&R处理 > 高程拟合" shows the page with what the run fitted.
  QMenu* process = wb->MergedMenus()[0].menu;
  QAction* n14 = process->findChild<QAction*>(QStringLiteral("N14"));
  ASSERT_NE(n14, nullptr);
  ASSERT_TRUE(n14->isEnabled());
  n14->trigger();
  EXPECT_TRUE(wb->Pages()->currentWidget()->isAncestorOf(wb->HeightPage()));
  const TableModel* model = wb->Model(TableId::ADOheight);
  ASSERT_EQ(model->rowCount(), 5);
  QStringList titles;
  for (int c = 0; c < model->columnCount(); ++c) {
    titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  EXPECT_EQ(titles, (QStringList{"点名", "大地高", "大地水准面差距", "高程异常", "正常高", "类型",
                                 "残差", "限差"}));
  const QStringList datum = Row(model, 4);
  EXPECT_EQ(datum.at(0), "GP01");
  EXPECT_EQ(datum.at(1), "636.3924");
  EXPECT_EQ(datum.at(4), "679.1801") << "a fitting point of a plane through three";
  EXPECT_EQ(datum.at(5), "拟合点");
  EXPECT_EQ(Row(model, 0).at(5), "检核点");
  EXPECT_FALSE(Row(model, 0).at(7).isEmpty()) << "a check point's limit";
  const QString caption = wb->HeightCaption()->text();
  EXPECT_TRUE(
      caption.startsWith(U("平面模型, 大地水准面模型: EGM96; 拟合点3个, 内符合精度 无; "
                           "检核点2个, 外符合精度 ±")))
      << caption.toStdString();
  EXPECT_TRUE(caption.contains(U("\n拟合点3个, 宜多于平面模型未知数个数3的1.5倍")));

  // Saved, the group goes to the side file under [heights].
  dialogs_->File(Path("sample.KRL"));
  dialogs_->yesNo.push_back(true);  // over the opened file
  form_->SaveActive();
  const std::string side = Bytes(Path("sample.KRL.ini"));
  EXPECT_NE(side.find(*Utf8ToGbk("[heights]\r\nfile=" + Path("known.txt").toStdString() +
                                 "\r\ngeoid=egm96\r\n")),
            std::string::npos)
      << side;
}

TEST_F(WorkbookHeightsTest, AnotherGridFileComesIntoTheListOrIsCancelled) {
  Tfrmworkbook* wb = OpenSample();
  ASSERT_NE(wb, nullptr);
  testing_support::GtxGrid g;
  g.south = 30;
  g.west = 104;
  g.value = [](double, double) { return -42.8; };
  WriteFileAtomic(Path("local.gtx").toStdString(), testing_support::GtxBytes(g));
  auto* geoid = Control<QComboBox>(wb, "ComboBox13");

  Pick(geoid, "EGM96");
  dialogs_->File(QString());  // cancelled: the choice stays
  Pick(geoid, "其他格网文件...");
  EXPECT_EQ(dialogs_->shown.back().state.title, "选择大地水准面格网文件 (GTX或GeoTIFF)");
  EXPECT_EQ(geoid->currentText(), "EGM96");
  EXPECT_EQ(wb->Book().form.heightGeoid, "egm96");

  dialogs_->File(Path("local.gtx"));
  Pick(geoid, "其他格网文件...");
  EXPECT_EQ(geoid->currentText(), Path("local.gtx"));
  EXPECT_EQ(wb->Book().form.heightGeoid, Path("local.gtx").toStdString());
  EXPECT_EQ(geoid->itemText(geoid->count() - 1), "其他格网文件...") << "still the last item";

  Type(wb, "Edit21", "known.txt");
  PressF8(wb->Pages());
  WaitForRun(wb);
  EXPECT_TRUE(dialogs_->messages.empty());
  ASSERT_EQ(wb->Model(TableId::ADOheight)->rowCount(), 5);
  EXPECT_EQ(Row(wb->Model(TableId::ADOheight), 0).at(2), "-42.8") << "N of the user's grid";
}

TEST_F(WorkbookHeightsTest, ARefusalEndsTheCommandBeforeTheRunWithItsMessage) {
  Tfrmworkbook* wb = OpenSample();
  ASSERT_NE(wb, nullptr);
  WriteGbk(Path("stranger.txt"), "GP01 1\r\nGP02 2\r\nGP99 3\r\n");
  Type(wb, "Edit21", "stranger.txt");
  PressF8(wb->Pages());
  WaitForRun(wb);
  ASSERT_FALSE(dialogs_->messages.empty());
  // The failure, then its cause.
  EXPECT_TRUE(dialogs_->messages.back().startsWith(U("组网平差处理过程中断，请检查设置数据是否正确！\n")));
  EXPECT_TRUE(dialogs_->messages.back().endsWith(U("第3行: 点GP99不在网中")));
  const std::string last = form_->InfoLog().Lines().back().text;
  EXPECT_TRUE(last.ends_with("stranger.txt 第3行: 点GP99不在网中")) << last;
  EXPECT_EQ(wb->Model(TableId::ADOwgs84)->rowCount(), 0) << "no run";
  EXPECT_TRUE(wb->HeightCaption()->text().startsWith(U("没有高程拟合结果")));
}

}  // namespace
}  // namespace koral
