// The immediate-mode layer, headless: what the panels show and pressing their buttons.
#include "platform/core/log.h"
#include "ui_fixture.h"
#include "platform/core/reflect_registry.h"

namespace engine::testing {
namespace {

// A list of reports with a row each, as the crash list draws it.
struct UiTestReportList : DevGuiComponent {
  std::vector<std::string> reports;
  void onGui(DevGui& gui) override {
    gui.begin("Reports");
    gui.label("Crash reports:");
    // The index counts reports, but a press counts equal button texts over the whole panel, so row
    // 1's Log button is reached by click("Log", 1). Rows stay in the order of the list.
    for (size_t i = 0; i < reports.size(); ++i) {
      gui.beginRow();
      gui.label("Crash: " + reports[i]);
      if (gui.button("Log")) log("report " + reports[i]);
      if (gui.button("Remove")) {
        // Erasing shifts the later reports down and makes i stale, so the loop stops here. The row
        // has to be closed first, because break skips the endRow below. Rows after the removed one
        // are not drawn in this frame and come back in the next.
        reports.erase(reports.begin() + std::ptrdiff_t(i));
        gui.endRow();
        break;
      }
      gui.endRow();
    }
    gui.end();
  }
};
const Register<UiTestReportList> registerReports("UiTestReportList");

class UiDevPanels : public UiFixture {
 protected:
  // The base set-up runs first because the next line already uses world.
  void SetUp() override {
    UiFixture::SetUp();
    list = &world->createObject("Crashes").addComponent<UiTestReportList>();
  }
  const DevGuiFrame& frame() { return ui->devGui().lastFrame(); }
  // A missing panel and a panel without rows both come back as an empty list. Tests that care
  // about the difference ask frame().panel() for nullptr instead.
  std::vector<std::string> rows() {
    const DevGuiPanel* p = frame().panel("Reports");
    return p ? p->rows() : std::vector<std::string>{};
  }
  UiTestReportList* list = nullptr;
};

TEST_F(UiDevPanels, EachFrameRecordsThePanelsRowsLabelsAndButtons) {
  world.frames(1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Crash reports:"}));
  EXPECT_FALSE(ui->hasGraphics());

  list->reports = {"2024-05-01 10:00", "2024-05-02 11:30"};
  world.frames(1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Crash reports:", "Crash: 2024-05-01 10:00 [Log] [Remove]",
                                              "Crash: 2024-05-02 11:30 [Log] [Remove]"}));
  // labels() and buttons() flatten the panel in drawing order. Equal texts are kept, so the two
  // rows give Log and Remove twice.
  EXPECT_EQ(frame().labels(), (std::vector<std::string>{"Crash reports:", "Crash: 2024-05-01 10:00", "Crash: 2024-05-02 11:30"}));
  EXPECT_EQ(frame().buttons(), (std::vector<std::string>{"Log", "Remove", "Log", "Remove"}));

  list->setEnabled(false);
  world.frames(1);
  EXPECT_EQ(frame().panel("Reports"), nullptr) << "a disabled component draws nothing";
  // Enabled again, so that the inactive object alone explains the empty result below.
  list->setEnabled(true);
  list->gameObject().setActive(false);
  world.frames(1);
  EXPECT_EQ(frame().panel("Reports"), nullptr) << "nor one on an inactive object";
}

TEST_F(UiDevPanels, ButtonsArePressedByTheirText) {
  list->reports = {"first", "second", "third"};
  world.frames(1);
  LogCapture log;
  // A click looks for its button in the frame drawn before, hence the frames(1) above. It only
  // leaves a press behind: the log line appears when onGui next runs and button() returns true.
  // Index 1 is the second Log button, the one in the row of "second".
  ASSERT_TRUE(ui->devGui().click("Log", 1).ok());
  world.frames(1);
  EXPECT_EQ(log.lines, std::vector<std::string>{"report second"});
  world.frames(1);
  EXPECT_EQ(log.lines.size(), 1u) << "a press lasts one frame";

  // The first frame draws the row of "first", erases it and stops. The second frame draws "second"
  // and "third" in full, so rows() is only compared after both.
  ASSERT_TRUE(ui->devGui().click("Remove", 0).ok());
  world.frames(1);  // removed while drawing
  world.frames(1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Crash reports:", "Crash: second [Log] [Remove]", "Crash: third [Log] [Remove]"}));

  auto missing = ui->devGui().click("Explode");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("\"Explode\""), std::string::npos);
  EXPECT_FALSE(ui->devGui().click("Log", 2).ok()) << "only two rows are left";
}

TEST_F(UiDevPanels, DrawersFromCodeRowsAndTheDefaultPanel) {
  int pressed = 0;
  // The drawer holds a reference to the local pressed, so it is taken off again by its id before
  // the test ends.
  DevGui::DrawerId id = ui->devGui().addDrawer([&](DevGui& gui) {
    gui.label("fps 60");  // outside any panel
    gui.label("frame");
    // Joins the next label to the row before it: "frame" and "42" become one row, "frame 42".
    // Without it each label or button outside beginRow gets a row of its own.
    gui.sameLine();
    gui.label("42");
    if (gui.button("Recenter")) ++pressed;
    gui.begin("Reports");  // the same title as the component's: one panel
    gui.label("from code");
    gui.end();
  });
  world.frames(1);
  const DevGuiPanel* debug = frame().panel("Debug");
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->rows(), (std::vector<std::string>{"fps 60", "frame 42", "[Recenter]"}));
  // The component's row comes before the drawer's, although both write into the one panel.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Crash reports:", "from code"}));
  ASSERT_TRUE(ui->devGui().click("Recenter").ok());
  // The first frame delivers the press. The second would raise the count to 2 if the press were
  // not used up.
  world.frames(2);
  EXPECT_EQ(pressed, 1);

  ui->devGui().removeDrawer(id);
  world.frames(1);
  // A panel lasts only as long as something draws into it, so the default panel goes with its only
  // drawer.
  EXPECT_EQ(frame().panel("Debug"), nullptr);
  EXPECT_FALSE(ui->devGui().wantsMouse());
}

}  // namespace
}  // namespace engine::testing
