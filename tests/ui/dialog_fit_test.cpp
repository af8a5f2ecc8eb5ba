// The main dialog on a small laptop screen: 1366 x 768 pixels at 125 % scaling (the test program
// runs on such a screen, tests/ui/laptop_screen.json), where the form's 1123 x 651 does not fit.

#include "ui/dialog_fit.h"

#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <vector>

#include "settings/language.h"
#include "tests/ui/gui_test_support.h"
#include "tests/ui/main_dialog_ids.h"
#include "ui/main_dialog.h"

namespace ulvek::testing {
namespace {

using namespace main_ids;

constexpr int kAllControls[] = {kExit,
                                kIp,
                                kIpLabel,
                                kPort,
                                kPortLabel,
                                kType,
                                kActivateTimeLabel,
                                kLog,
                                kConnect,
                                kActivationType,
                                kActivationTime,
                                kActivate,
                                kActivateTypeLabel,
                                kTypeLabel,
                                kResetTypeLabel,
                                kResetType,
                                kReset,
                                kSendVersion,
                                kVersionList,
                                kVersionListLabel,
                                kUseDynamicPassword,
                                kDynamicPassword};

// A window frame of Windows 10 at 125 %: the title bar and the borders, in logical pixels.
const QMargins kWindowsFrame(8, 31, 8, 8);

class DialogFitTest : public GuiTest {
 protected:
  CUlvekFtpToolDlg& Open(Language language) {
    g_language = language;
    dialog_ = std::make_unique<CUlvekFtpToolDlg>(ExampleDeploy());
    return *dialog_;
  }
  QRect Place(int id) { return Control<QWidget>(dialog_.get(), id)->geometry(); }

  // Every control inside the window, none on another.
  void ExpectEveryControlShown() {
    const QRect window = dialog_->rect();
    for (const int id : kAllControls) {
      SCOPED_TRACE("control " + std::to_string(id));
      EXPECT_TRUE(window.contains(Place(id))) << Describe(Place(id)) << " in " << Describe(window);
      EXPECT_TRUE(Control<QWidget>(dialog_.get(), id)->isVisibleTo(dialog_.get()));
      for (const int other : kAllControls) {
        if (other > id) {
          EXPECT_FALSE(Place(id).intersects(Place(other))) << "on control " << other;
        }
      }
    }
  }
  static std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
  }

  std::unique_ptr<CUlvekFtpToolDlg> dialog_;
};

TEST_F(DialogFitTest, TheFormFitsALaptopScreenAt125PercentWithTheLogTakingTheSlack) {
  for (const Language language : {kChinese, kEnglish}) {
    SCOPED_TRACE(language == kChinese ? "Chinese" : "English");
    Open(language);
    const QRect available = dialog_->screen()->availableGeometry();
    ASSERT_EQ(available.size(), QSize(1093, 574)) << "the test's screen is not the laptop's";
    const QSize design = dialog_->DesignSize();
    ASSERT_EQ(design, QSize(1123, 651));
    const QRect fitted =
        FittedWindowGeometry(design, dialog_->minimumSize(), kWindowsFrame, available);
    EXPECT_TRUE(available.contains(fitted.marginsAdded(kWindowsFrame)));
    const QRect logBefore = Place(kLog);
    const QRect exitBefore = Place(kExit);

    dialog_->resize(fitted.size());
    dialog_->show();
    ASSERT_TRUE(WaitUntil([&] { return dialog_->isVisible(); }));
    // Shown by itself, the dialog takes no more than the screen has either.
    EXPECT_TRUE(available.contains(dialog_->frameGeometry())) << Describe(dialog_->frameGeometry());
    dialog_->resize(fitted.size());
    ExpectEveryControlShown();
    const QSize less = design - fitted.size();
    EXPECT_EQ(Place(kLog).size(), logBefore.size() - less);
    EXPECT_EQ(Place(kLog).topLeft(), logBefore.topLeft());
    EXPECT_EQ(Place(kExit), exitBefore.translated(-less.width(), -less.height()));
    dialog_.reset();
  }
}

TEST_F(DialogFitTest, AtTheFormsSizeEveryControlKeepsItsPlaceAndALargerWindowGrowsTheLog) {
  Open(kChinese);
  dialog_->show();
  dialog_->resize(dialog_->DesignSize());
  std::vector<QRect> design;
  for (const int id : kAllControls) design.push_back(Place(id));
  // The places of the form, in pixels of 96 DPI.
  EXPECT_EQ(Place(kLog), QRect(374, 146, 564, 428));
  EXPECT_EQ(Place(kExit), QRect(910, 581, 81, 41));
  EXPECT_EQ(Place(kReset), QRect(46, 525, 109, 43));

  dialog_->resize(dialog_->DesignSize() + QSize(200, 100));
  for (std::size_t i = 0; i < std::size(kAllControls); ++i) {
    const int id = kAllControls[i];
    SCOPED_TRACE("control " + std::to_string(id));
    if (id == kLog) {
      EXPECT_EQ(Place(id), QRect(design[i].topLeft(), design[i].size() + QSize(200, 100)));
    } else if (id == kExit) {
      EXPECT_EQ(Place(id), design[i].translated(200, 100));
    } else if (id == kConnect || id == kUseDynamicPassword || id == kDynamicPassword) {
      EXPECT_EQ(Place(id), design[i].translated(200, 0));
    } else {
      EXPECT_EQ(Place(id), design[i]);
    }
  }
}

TEST_F(DialogFitTest, TheSmallestWindowStillShowsEveryControl) {
  Open(kEnglish);
  dialog_->show();
  const QSize smallest = dialog_->minimumSize();
  EXPECT_LT(smallest.width(), 1000);
  EXPECT_LT(smallest.height(), 520);
  dialog_->resize(smallest);
  EXPECT_EQ(dialog_->size(), smallest);
  ExpectEveryControlShown();
  // The log keeps a usable size.
  EXPECT_GE(Place(kLog).width(), 240);
  EXPECT_GE(Place(kLog).height(), 160);
}

TEST(FittedWindowGeometry, FitsTheScreenOrKeepsTheTitleBarOnIt) {
  struct Case {
    const char* name;
    QRect available;
    QRect geometry;  // without the frame
  };
  const QSize design(1123, 651);
  const QSize minimum(860, 490);
  const Case cases[] = {
      // Room enough: the form's size, centred.
      {"1920x1040", QRect(0, 0, 1920, 1040), QRect(390 + 8, 175 + 31, 1123, 651)},
      // 1366 x 768 at 125 % without the taskbar: as much as there is.
      {"laptop", QRect(0, 0, 1093, 574), QRect(8, 31, 1077, 535)},
      // A second screen left of the first.
      {"left screen", QRect(-1093, 0, 1093, 574), QRect(-1093 + 8, 31, 1077, 535)},
      // Smaller than the smallest window: its title bar and left edge stay on the screen.
      {"800x600", QRect(0, 0, 800, 560), QRect(8, 31, 860, 521)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FittedWindowGeometry(design, minimum, kWindowsFrame, c.available), c.geometry);
  }
}

}  // namespace
}  // namespace ulvek::testing
