// The host's drawings, views, commands, queue, records and failures on request,
// driven through the interface a plug-in calls.
#include "zvplat/acad/acad_control.h"

#include "file_util.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Puts the simulated host through the calls a plug-in makes, then reads back through the zvacad
// functions what the host kept: view and viewport state, command strings, locks, redraws and
// faults. That state is global to the process, so the fixture resets it on both sides of a test.
// Several tests end by checking the fault list, which grows when a set, an object or a lock is
// misused. A turn of work is closed with endOfTurn, and only then are forgotten sets and open
// objects reported.
int gHelloRuns = 0;
void hello() {
    ++gHelloRuns;
}
// Does nothing, so gHelloRuns moves only when hello itself was the function run.
void other() {}

class AcadDrawing : public testing::Test {
protected:
    void SetUp() override {
        zvacad::resetHost();
        // The counter lives in this file, so resetting the host does not clear it.
        gHelloRuns = 0;
    }
    void TearDown() override { zvacad::resetHost(); }

    // Asks for 3D drawing because the host gives null to a descriptor without it. The result can
    // still be null, for an unknown viewport or while views are switched off.
    static AcGsView *obtainView(int number) {
        AcGsKernelDescriptor descriptor;
        descriptor.addRequirement(AcGsKernelDescriptor::k3DDrawing);
        return acgsObtainAcGsView(number, descriptor);
    }
    // Reads an integer variable and gives -1 when the host refuses the name. The variables asked
    // for here hold 0, 1 or 2, so -1 can't be mistaken for a value.
    static int readVar(const ACHAR *name) {
        resbuf rb{};
        return acedGetVar(name, &rb) == RTNORM ? rb.resval.rint : -1;
    }
};

// A fresh host shows model space, with tilemode 1 and viewport 2; a layout gives 0 and 1. The
// mixed spellings also show that the case of a variable's name does not matter.
TEST_F(AcadDrawing, SystemVariablesFollowTheTabShown) {
    EXPECT_EQ(readVar(ACRX_T("tilemode")), 1);
    EXPECT_EQ(readVar(ACRX_T("CVPORT")), 2);
    zvacad::showLayout();
    EXPECT_EQ(readVar(ACRX_T("tilemode")), 0);
    EXPECT_EQ(readVar(ACRX_T("cvport")), 1);
    resbuf rb{};
    EXPECT_EQ(acedGetVar(ACRX_T("nosuchvar"), &rb), RTERROR);
}

TEST_F(AcadDrawing, ZoomShrinksTheFieldAndSetViewReplacesTheCamera) {
    AcGsView *viewP = obtainView(2);
    ASSERT_NE(viewP, nullptr);
    // The factor divides the field: 10 / 2 = 5 here, and 5 / 0.5 = 10 below, which is back at the
    // starting size.
    viewP->zoom(2.0);
    EXPECT_DOUBLE_EQ(zvacad::view(2).fieldWidth, 5.0);
    EXPECT_DOUBLE_EQ(zvacad::view(2).fieldHeight, 5.0);
    viewP->zoom(0.5);
    EXPECT_DOUBLE_EQ(zvacad::view(2).fieldWidth, 10.0);

    // The arguments are position, target, up vector, field width, field height and projection. The
    // new field of 4 by 3 replaces the zoomed one instead of being scaled by it.
    viewP->setView({1, 2, 3}, {1, 2, 0}, {0, 1, 0}, 4.0, 3.0, AcGsView::kPerspective);
    zvacad::ViewState v = zvacad::view(2);
    EXPECT_DOUBLE_EQ(v.position.z, 3.0);
    EXPECT_DOUBLE_EQ(v.target.x, 1.0);
    EXPECT_DOUBLE_EQ(v.fieldWidth, 4.0);
    EXPECT_DOUBLE_EQ(v.fieldHeight, 3.0);
    EXPECT_TRUE(v.isPerspective);
    EXPECT_TRUE(viewP->isPerspective());
    // One record only, so the two zooms before were not counted as setView calls.
    ASSERT_EQ(zvacad::setViewCalls().size(), 1u);
    EXPECT_EQ(zvacad::setViewCalls()[0].viewport, 2);
    EXPECT_DOUBLE_EQ(zvacad::setViewCalls()[0].view.position.y, 2.0);

    viewP->update();
    EXPECT_EQ(zvacad::viewUpdates(2), 1);
    EXPECT_TRUE(acgsSetViewParameters(2, viewP, true, true, false));
    ASSERT_EQ(zvacad::viewParameterCalls().size(), 1u);
    // The flags are recorded in the order they were passed, regen, rescale, sync, next to the view
    // as setView left it, with height 3.
    auto rec = zvacad::viewParameterCalls()[0];
    EXPECT_TRUE(rec.regen);
    EXPECT_TRUE(rec.rescale);
    EXPECT_FALSE(rec.sync);
    EXPECT_DOUBLE_EQ(rec.view.fieldHeight, 3.0);
}

TEST_F(AcadDrawing, AViewIsGivenOnlyToACallerThatAsksFor3dDrawing) {
    AcGsKernelDescriptor plain;
    EXPECT_EQ(acgsObtainAcGsView(2, plain), nullptr);
    // The same descriptor now carries a requirement, which shows that having one is not enough: it
    // has to be 3D drawing.
    plain.addRequirement(AcGsKernelDescriptor::k2DDrawing);
    EXPECT_EQ(acgsObtainAcGsView(2, plain), nullptr);
    EXPECT_NE(obtainView(2), nullptr);
    // Even a correct descriptor gets nothing for a viewport number the host does not have.
    EXPECT_EQ(obtainView(7), nullptr);
}

TEST_F(AcadDrawing, PaperSpaceViewportMovesThroughAnObjectOpenedForWrite) {
    zvacad::ViewportSetup sheet;
    sheet.number = 1;
    sheet.width = 40.0;
    sheet.height = 20.0;
    sheet.viewCenter = AcGePoint2d(5.0, 5.0);
    sheet.viewHeight = 20.0;
    sheet.hasView = false;
    zvacad::addViewport(sheet);
    zvacad::showLayout(1);

    AcDbViewport *vpP = nullptr;
    ASSERT_EQ(acdbOpenObject(vpP, acedActiveViewportId(), AcDb::kForWrite), Acad::eOk);
    // The sheet is 40 wide and 20 high, hence a ratio of 2.
    EXPECT_DOUBLE_EQ(vpP->width() / vpP->height(), 2.0);
    // Works from values read through the open object: x goes from 5 to 6 and y is set to 4. The
    // height on the next line becomes 20 * 0.8 = 16.
    vpP->setViewCenter(AcGePoint2d(vpP->viewCenter().x + 1.0, 4.0));
    vpP->setViewHeight(vpP->viewHeight() * 0.8);
    vpP->updateDisplay();
    vpP->close();

    zvacad::ViewportState s = zvacad::viewport(1);
    EXPECT_DOUBLE_EQ(s.viewCenter.x, 6.0);
    EXPECT_DOUBLE_EQ(s.viewCenter.y, 4.0);
    EXPECT_DOUBLE_EQ(s.viewHeight, 16.0);
    EXPECT_EQ(s.displayUpdates, 1);
    // Must be empty here, so that the single fault counted at the end can only come from the write
    // tried on an object opened for read.
    EXPECT_TRUE(zvacad::faults().empty());

    ASSERT_EQ(acdbOpenObject(vpP, acedActiveViewportId(), AcDb::kForRead), Acad::eOk);
    // A setter on an object opened for read returns an error, leaves the height at 16 and is noted
    // as a fault.
    EXPECT_NE(vpP->setViewHeight(1.0), Acad::eOk);
    vpP->close();
    EXPECT_DOUBLE_EQ(zvacad::viewport(1).viewHeight, 16.0);
    EXPECT_EQ(zvacad::faults().size(), 1u);
}

TEST_F(AcadDrawing, SelectedEntitiesAreNamedOpenedAndMoved) {
    AcDbObjectId line = zvacad::addLine({0, 0, 0}, {2, 0, 0});
    AcDbObjectId box = zvacad::addBox({0, 0, 0}, {1, 1, 1});
    ads_name ss;
    // With nothing selected there is no set, so this failed call leaves nothing to free.
    EXPECT_EQ(acedSSGet(ACRX_T("I"), nullptr, nullptr, nullptr, ss), RTERROR);
    zvacad::setPickfirst({line, box});
    ASSERT_EQ(acedSSGet(ACRX_T("I"), nullptr, nullptr, nullptr, ss), RTNORM);
    Adesk::Int32 n = 0;
    ASSERT_EQ(acedSSLength(ss, &n), RTNORM);
    ASSERT_EQ(n, 2);

    // acos(-1) is pi, so this is a quarter turn about Z that takes (x, y) to (-y, x).
    const AcGeMatrix3d turn = AcGeMatrix3d::rotation(std::acos(-1.0) / 2, AcGeVector3d::kZAxis);
    for (Adesk::Int32 i = 0; i < n; ++i) {
        ads_name ent;
        AcDbObjectId id;
        ASSERT_EQ(acedSSName(ss, i, ent), RTNORM);
        ASSERT_EQ(acdbGetObjectId(id, ent), Acad::eOk);
        AcDbEntity *entP = nullptr;
        ASSERT_EQ(acdbOpenObject(entP, id, AcDb::kForWrite), Acad::eOk);
        // The set keeps the order given to setPickfirst: the line is at index 0 and the box at
        // index 1.
        EXPECT_EQ(entP->isA()->isDerivedFrom(AcDbLine::desc()), i == 0);
        EXPECT_EQ(entP->transformBy(turn), Acad::eOk);
        // Closed in each pass, since an object still open at endOfTurn would be reported as a
        // fault.
        entP->close();
        acedRedraw(ent, 1);
    }
    ads_name past;
    // Valid indexes run from 0 to n - 1, so n itself is the first one refused.
    EXPECT_EQ(acedSSName(ss, n, past), RTERROR);
    EXPECT_EQ(acedSSFree(ss), RTNORM);

    // The end (2,0,0) turns to (0,2,0). The tolerance absorbs the rounding in the sine and cosine.
    EXPECT_NEAR(zvacad::lineEnd(line).y, 2.0, 1e-12);
    // The box spanned 0 to 1 in x and y; after the turn x runs from -1 to 0 and y from 0 to 1.
    AcDbExtents ext = zvacad::extentsOf(box);
    EXPECT_NEAR(ext.minPoint().x, -1.0, 1e-12);
    EXPECT_NEAR(ext.maxPoint().y, 1.0, 1e-12);
    ASSERT_EQ(zvacad::redraws().size(), 2u);
    EXPECT_EQ(zvacad::redraws()[1].id, box);
    EXPECT_EQ(zvacad::redraws()[1].mode, 1);

    AcDbLine *lineP = nullptr;
    // Opening a box as a line fails and leaves the pointer null, so there is nothing to close
    // afterwards.
    EXPECT_EQ(acdbOpenObject(lineP, box, AcDb::kForRead), Acad::eNotThatKindOfClass);
    EXPECT_EQ(lineP, nullptr);
    // Ending the turn is what brings leaks to light; no fault after it means the set was freed and
    // both entities were closed.
    zvacad::endOfTurn("test");
    EXPECT_TRUE(zvacad::faults().empty());
}

TEST_F(AcadDrawing, CommandsAreAddedAndRemovedByGroupAndRunByName) {
    AcEdCommandStack *stackP = acedRegCmds;
    ASSERT_NE(stackP, nullptr);
    EXPECT_EQ(
        stackP->addCommand(ACRX_T("G1"), ACRX_T("Hello"), ACRX_T("Hallo"), ACRX_CMD_MODAL, hello),
        Acad::eOk);
    // Within a group, global names are compared without regard to case, so HELLO collides with
    // Hello and nothing is added.
    EXPECT_EQ(stackP->addCommand(ACRX_T("G1"), ACRX_T("HELLO"), ACRX_T("x"), 0, other),
              Acad::eDuplicateKey);
    EXPECT_EQ(stackP->addCommand(ACRX_T("G2"), ACRX_T("Other"), ACRX_T("Other"), 0, other),
              Acad::eOk);
    ASSERT_EQ(zvacad::registeredCommands().size(), 2u);
    EXPECT_EQ(zvacad::registeredCommands()[0].localName, "Hallo");
    // A command added without a function code is listed with -1.
    EXPECT_EQ(zvacad::registeredCommands()[0].fcode, -1);

    // A command answers to its global name and, on the next line, to its local name Hallo, in
    // either case without regard to letter case.
    EXPECT_TRUE(zvacad::runCommand("hello"));
    EXPECT_TRUE(zvacad::runCommand("HALLO"));
    EXPECT_EQ(gHelloRuns, 2);
    EXPECT_FALSE(zvacad::runCommand("Nope"));
    EXPECT_EQ(zvacad::transcript().back(), "unknown command \"Nope\"");

    // Removal needs the right group as well as the name: Hello belongs to G1, so asking in G2
    // finds nothing.
    EXPECT_EQ(stackP->removeCmd(ACRX_T("G2"), ACRX_T("Hello")), Acad::eKeyNotFound);
    EXPECT_EQ(stackP->removeCmd(ACRX_T("G1"), ACRX_T("Hello")), Acad::eOk);
    EXPECT_FALSE(zvacad::runCommand("Hello"));
    EXPECT_EQ(stackP->removeGroup(ACRX_T("G2")), Acad::eOk);
    EXPECT_TRUE(zvacad::registeredCommands().empty());
    // Still 2, so running the removed command did not reach hello.
    EXPECT_EQ(gHelloRuns, 2);
}

TEST_F(AcadDrawing, QueuedStringsRunWhenIdleAndANetloadIsAnswered) {
    zvtest::TempDir dir("acad_netload");
    acedRegCmds->addCommand(ACRX_T("G"), ACRX_T("Hello"), ACRX_T("Hello"), 0, hello);
    AcApDocument *docP = acDocManager->curDocument();
    ASSERT_NE(docP, nullptr);
    // Prepares the reply to a later netload: the host then writes this text to autocad.mnu in the
    // given folder.
    zvacad::answerNetload(dir.path(), "[Modes]\r\nIdle=\r\n");

    // The string runs the command registered as Hello, so the leading quote and underscore are not
    // taken as part of its name.
    acDocManager->sendStringToExecute(docP, ACRX_T("'_Hello "), true, false, true);
    acDocManager->sendStringToExecute(
        docP, ACRX_T("(command \"netload\" \"C:/Plug/CmdListExporter.dll\")\n"), true, false, true);
    acDocManager->sendStringToExecute(docP, ACRX_T("'_-VIEW _TOP "), false, false, true);
    // Sending only queues. Nothing runs before runIdle, which empties the queue and returns how
    // many strings it ran.
    EXPECT_EQ(gHelloRuns, 0);
    EXPECT_EQ(zvacad::pendingCommandStrings(), 3u);

    EXPECT_EQ(zvacad::runIdle(), 3);
    EXPECT_EQ(gHelloRuns, 1);
    EXPECT_EQ(zvacad::pendingCommandStrings(), 0u);
    ASSERT_EQ(zvacad::netloads().size(), 1u);
    EXPECT_EQ(zvacad::netloads()[0], "C:/Plug/CmdListExporter.dll");
    EXPECT_EQ(zvtest::readFile(dir / "autocad.mnu"), "[Modes]\r\nIdle=\r\n");

    // The record of sent strings outlives the queue, so all three can still be examined after they
    // ran.
    auto strings = zvacad::commandStrings();
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[2].text, "'_-VIEW _TOP ");
    // Only the third string was sent with its activate argument false, while its echo argument,
    // the last one, was true.
    EXPECT_FALSE(strings[2].activate);
    EXPECT_TRUE(strings[2].echo);
    EXPECT_EQ(strings[2].document, "Drawing1.dwg");
    EXPECT_EQ(zvacad::transcript().back(), "run \"'_-VIEW _TOP \"");
}

TEST_F(AcadDrawing, LocksAreRecordedWithTheirDocumentAndAStrayUnlockIsAFault) {
    AcApDocument *first = acDocManager->curDocument();
    AcApDocument *second = zvacad::addDocument("Second.dwg");
    // A newly added document becomes the current one, so first has to be named explicitly in the
    // lock calls.
    EXPECT_EQ(acDocManager->curDocument(), second);
    EXPECT_EQ(acDocManager->lockDocument(first, AcAp::kWrite, nullptr, nullptr, true), Acad::eOk);
    EXPECT_EQ(first->myLockMode(), AcAp::kWrite);
    EXPECT_EQ(acDocManager->unlockDocument(first), Acad::eOk);
    EXPECT_TRUE(zvacad::faults().empty());
    // The second document was never locked, so the unlock is refused and leaves a fault.
    EXPECT_NE(acDocManager->unlockDocument(second), Acad::eOk);

    auto recs = zvacad::locks();
    // Lock, unlock and the refused unlock are each recorded, which makes three.
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_TRUE(recs[0].isLock);
    EXPECT_EQ(recs[0].document, "Drawing1.dwg");
    EXPECT_EQ(recs[0].mode, AcAp::kWrite);
    EXPECT_TRUE(recs[0].prompt);
    EXPECT_FALSE(recs[1].isLock);
    EXPECT_EQ(recs[2].document, "Second.dwg");
    EXPECT_EQ(zvacad::faults().size(), 1u);
}

TEST_F(AcadDrawing, ASetNotFreedOrAnObjectLeftOpenIsAFaultOfTheTurn) {
    AcDbObjectId line = zvacad::addLine({0, 0, 0}, {1, 0, 0});
    zvacad::setPickfirst({line});
    ads_name ss;
    ASSERT_EQ(acedSSGet(ACRX_T("I"), nullptr, nullptr, nullptr, ss), RTNORM);
    AcDbEntity *entP = nullptr;
    ASSERT_EQ(acdbOpenObject(entP, line, AcDb::kForRead), Acad::eOk);
    zvacad::endOfTurn("tick");
    auto f = zvacad::faults();
    // Forgotten sets are reported before open objects, and the label given to endOfTurn appears in
    // each message.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0].find("not freed after tick"), std::string::npos);
    EXPECT_NE(f[1].find("left open after tick"), std::string::npos);

    // Each counts once: the set is gone and the object closed.
    zvacad::endOfTurn("tick");
    EXPECT_EQ(zvacad::faults().size(), 2u);
    // The host already dropped the set at the end of the turn, so freeing it now fails and adds a
    // third fault.
    EXPECT_EQ(acedSSFree(ss), RTERROR);
    EXPECT_EQ(zvacad::faults().size(), 3u);
}

// Each failure on request, switched on and then off again.
struct FailureCase {
    const char *name;
    // True switches the failure on. Cases whose host function takes the opposite sense, such as
    // setViewsAvailable, negate the flag.
    std::function<void(bool)> inject;
    std::function<bool()> works;  // the call succeeds
};

TEST_F(AcadDrawing, EachFailureHoldsWhileSwitchedOnAndEndsWhenSwitchedOff) {
    AcDbObjectId line = zvacad::addLine({0, 0, 0}, {1, 0, 0});
    // Each case pairs a switch with a probe that cleans up after itself, because the probe runs
    // four times and the fault list must be empty at the end.
    const FailureCase cases[] = {
        {"lock refused", [](bool on) { zvacad::refuseLocks(on); },
         [] {
             AcApDocument *docP = acDocManager->curDocument();
             bool ok = acDocManager->lockDocument(docP) == Acad::eOk;
             if (ok)
                 acDocManager->unlockDocument(docP);
             return ok;
         }},
        {"cvport unreadable", [](bool on) { zvacad::setSysVarReadable("CVPORT", !on); },
         [] { return readVar(ACRX_T("cvport")) == 2; }},
        {"no view", [](bool on) { zvacad::setViewsAvailable(!on); },
         [] { return obtainView(2) != nullptr; }},
        {"viewport not openable", [](bool on) { zvacad::setViewportOpenable(2, !on); },
         [] {
             // No layout is shown in this test, so the active viewport is number 2, the one the
             // switch acts on.
             AcDbViewport *vpP = nullptr;
             if (acdbOpenObject(vpP, acedActiveViewportId(), AcDb::kForWrite) != Acad::eOk)
                 return false;
             vpP->close();
             return true;
         }},
        {"entity not openable", [&](bool on) { zvacad::setEntityOpenable(line, !on); },
         [&] {
             AcDbEntity *entP = nullptr;
             if (acdbOpenObject(entP, line, AcDb::kForRead) != Acad::eOk)
                 return false;
             entP->close();
             return true;
         }},
        {"exception from acedGetVar", [](bool on) { zvacad::throwFrom(on ? "acedGetVar" : ""); },
         [] {
             // Turns the host's exception into a plain false, so that the loop can treat it like a
             // refused call.
             try {
                 return readVar(ACRX_T("cvport")) == 2;
             } catch (const zvacad::HostException &) {
                 return false;
             }
         }},
        {"exception from setView", [](bool on) { zvacad::throwFrom(on ? "setView" : ""); },
         [] {
             try {
                 // The view is used without a null check, which relies on the earlier "no view"
                 // case having been switched off again.
                 obtainView(2)->setView({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, 1, 1);
                 return true;
             } catch (const std::exception &) {
                 return false;
             }
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.works());
        c.inject(true);
        EXPECT_FALSE(c.works());
        // Asked a second time to show that the failure lasts until it is switched off and is not
        // used up by one call.
        EXPECT_FALSE(c.works());
        c.inject(false);
        EXPECT_TRUE(c.works());
    }
    zvacad::endOfTurn("failures");
    // Failures on request are not faults of the caller, and the probes left nothing open or
    // locked.
    EXPECT_TRUE(zvacad::faults().empty());
}

TEST_F(AcadDrawing, WithoutADocumentManagerThereIsNothingToAsk) {
    zvacad::setDocManagerPresent(false);
    EXPECT_EQ(acDocManagerPtr(), nullptr);
    // Also shows that the manager can come back without resetting the host.
    zvacad::setDocManagerPresent(true);
    EXPECT_NE(acDocManagerPtr(), nullptr);
}

}  // namespace
