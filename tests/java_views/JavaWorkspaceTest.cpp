#include <gtest/gtest.h>

#include "JavaViewsFixtures.h"
#include "java/views/JavaBrowser.h"
#include "java/views/JavaModePicker.h"
#include "java/views/JavaWorkspace.h"
#include "window/WorkspaceFullLayout.h"

using namespace halvern;
using namespace javaviews;

TEST(JavaWorkspaceTest, ThePickerSwitchesToTheBrowser) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(open.view()->currentFace(), host);
    EXPECT_EQ(host->base(), open.view()->full());
    auto* picker = qobject_cast<JavaModePicker*>(open.view()->full()->javaModePicker());
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->button(true), Qt::LeftButton);
    EXPECT_TRUE(open.session()->browsing());
    ASSERT_NE(host->browser(), nullptr);
    EXPECT_EQ(host->base(), host->browser());
    EXPECT_TRUE(host->browser()->isVisible());
}
