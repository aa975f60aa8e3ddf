#include "TarvoApp/Content/ReleaseFileDialog.hpp"

#include "TarvoUI/UiTestSupport.hpp"
#include "support/TempDir.hpp"

#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

struct Builds {
    TempDir folder{"tarvo-release-dialog"};
    Builds() {
        folder.write("Example.app/Contents/Info.plist", "<plist/>");
        folder.write("Example.dmg", "disk image");
        folder.write("Nightly/Other.zip", "archive");
    }
    std::filesystem::path operator/(const char* name) const { return folder.path() / name; }
};

/// A dialog open on the builds' folder, its list filled.
struct OpenDialog {
    std::vector<std::filesystem::path> chosen;
    ReleaseFileDialog dialog{nullptr, [this](const std::filesystem::path& file) { chosen.push_back(file); }};
    QListView* list = dialog.findChild<QListView*>("listView");

    explicit OpenDialog(const Builds& builds) {
        dialog.setDirectory(QString::fromStdString(builds.folder.path().string()));
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(processEventsUntil([&] { return list->model()->rowCount(list->rootIndex()) == 3; }));
    }
    QPoint centreOf(const char* name) {
        const QModelIndex index = list->model()
                                      ->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                              name, 1, Qt::MatchExactly)
                                      .value(0);
        list->scrollTo(index);
        const QPoint centre = list->visualRect(index).center();
        EXPECT_TRUE(list->viewport()->rect().contains(centre)) << name;
        return centre;
    }
    QPushButton* release() { return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open); }
};

/// A user's double click: the press and release of the first click, then the second.
void doubleClick(QWidget* widget, QPoint point) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, point);
}

TEST(ReleaseFileDialog, ABundleIsChosenLikeAFileByDoubleClickOrByRelease) {
    application();
    Builds builds;
    {
        OpenDialog open(builds);
        doubleClick(open.list->viewport(), open.centreOf("Example.app"));
        EXPECT_EQ(open.chosen, std::vector{builds / "Example.app"});
        EXPECT_FALSE(open.dialog.isVisible());
        EXPECT_EQ(open.dialog.result(), QDialog::Accepted);
    }
    {
        OpenDialog open(builds);
        QTest::mouseClick(open.list->viewport(), Qt::LeftButton, {}, open.centreOf("Example.app"));
        QCoreApplication::processEvents();
        ASSERT_TRUE(open.release()->isEnabled());
        EXPECT_EQ(open.release()->text(), "Release");
        QTest::mouseClick(open.release(), Qt::LeftButton);
        EXPECT_EQ(open.chosen, std::vector{builds / "Example.app"});
        EXPECT_FALSE(open.dialog.isVisible());
    }
    {
        // Return on the bundle picked in the list, by the mouse or by the arrow keys.
        OpenDialog open(builds);
        QTest::mouseClick(open.list->viewport(), Qt::LeftButton, {}, open.centreOf("Example.app"));
        QCoreApplication::processEvents();
        QTest::keyClick(open.list, Qt::Key_Return);
        EXPECT_EQ(open.chosen, std::vector{builds / "Example.app"});
        EXPECT_FALSE(open.dialog.isVisible());
    }
    {
        OpenDialog open(builds);
        QTest::mouseClick(open.list->viewport(), Qt::LeftButton, {}, open.centreOf("Example.dmg"));
        QTest::keyClick(open.list, Qt::Key_Home); // folders first: the bundle is the first row
        QCoreApplication::processEvents();
        ASSERT_EQ(open.list->currentIndex().data().toString(), "Example.app");
        QTest::keyClick(open.list, Qt::Key_Return);
        EXPECT_EQ(open.chosen, std::vector{builds / "Example.app"});
    }
    {
        // An ordinary folder still opens; a disk image is a file as before.
        OpenDialog open(builds);
        doubleClick(open.list->viewport(), open.centreOf("Nightly"));
        EXPECT_TRUE(open.dialog.isVisible());
        EXPECT_TRUE(open.chosen.empty());
        EXPECT_EQ(open.dialog.directory().absolutePath().toStdString(), (builds / "Nightly").string());
    }
    {
        OpenDialog open(builds);
        QTest::mouseClick(open.list->viewport(), Qt::LeftButton, {}, open.centreOf("Example.dmg"));
        QTest::mouseClick(open.release(), Qt::LeftButton);
        EXPECT_EQ(open.chosen, std::vector{builds / "Example.dmg"});
    }
    {
        // A folder's path typed and entered: the dialog goes there, and its button still releases.
        OpenDialog open(builds);
        auto* name = open.dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, QString::fromStdString((builds / "Nightly").string()));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] {
            return open.dialog.directory().absolutePath().toStdString() == (builds / "Nightly").string();
        }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(open.dialog.isVisible());
        EXPECT_EQ(open.release()->text(), "Release");
    }
}

// A bundle's name typed in the name field, whole or by its path, or picked and then edited: the
// button says what it does, "Release", at every keystroke, and Return releases the bundle.
TEST(ReleaseFileDialog, ABundlesNameTypedKeepsTheButtonReleasing) {
    application();
    Builds builds;
    for (const std::string& typed : {std::string("Example.app"), (builds / "Example.app").string()}) {
        SCOPED_TRACE(typed);
        OpenDialog open(builds);
        auto* name = open.dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, QString::fromStdString(typed));
        QCoreApplication::processEvents();
        EXPECT_EQ(open.release()->text(), "Release");
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(open.chosen, std::vector{builds / "Example.app"});
    }
}

} // namespace
} // namespace tarvo
