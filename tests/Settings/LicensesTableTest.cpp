/*
 * Shows a real LicensesView over licences issued to the fixture's service and measures its columns
 * in pixels against the text they hold. The steps build on each other: licences are issued before
 * the model loads, the model loads before a row is selected, and events are processed before
 * anything is measured, because Qt may put off layout work until then. The first test covers a
 * long address at two window widths, the second long product names at the default width.
 */
#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/Licensing/LicensesViewModel.hpp"

#include "LicensingFixtures.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

TEST(LicensesView, AtItsDefaultWidthWithTheInspectorOpenEveryTitleBadgeDateAndAddressShows) {
    application();
    LicensingSession s;
    const ProductResponse pro = s.addProduct("Professional", 3, 86400 * 365);
    const Uuid first =
        s.client->issueLicense({.customerEmail = "customer.one@example.com"}, s.app, pro.id).id;
    // A licence that never expires brings in the "Permanent" badge, which the status column is
    // measured against.
    s.client->issueLicense({.customerEmail = "customer.two@example.com", .neverExpires = true}, s.app,
                           pro.id);
    const std::string longEmail = "a.customer.with.a.rather.long.address@subdomain.example.com";
    // Issued last so that it lands in the last row, leaving rows 0 and 1 to the ordinary
    // addresses.
    const Uuid longOne = s.client->issueLicense({.customerEmail = longEmail}, s.app, pro.id).id;
    // With runAtOnce the load is complete when load() returns, so the view starts with its rows.
    auto model = std::make_shared<LicensesViewModel>(s.licenses, runAtOnce);
    model->load();
    RecordingClipboard clipboard;
    ManualClock clock;
    LicensesView view(model, clipboard, clock);
    view.resize(820, 520); // the licences window opens at this size
    view.show();
    // Selecting opens the inspector, which takes width from the table and makes this the tight
    // case.
    model->select(first);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.findChild<QWidget*>("inspector")->isVisible());

    auto* table = view.findChild<QTableView*>("licenseTable");
    ASSERT_TRUE(table);
    QHeaderView* header = table->horizontalHeader();
    const QFontMetrics metrics(table->font());
    // Measures in the table's own font, so it does not suit the status column, whose badge is
    // smaller. A text 100 pixels wide needs a section of at least 106.
    auto showsInFull = [&](int column, int row) {
        const QString text = table->model()->index(row, column).data().toString();
        // The cell's margins (3 points a side) besides the text itself.
        return header->sectionSize(column) >= metrics.horizontalAdvance(text) + 6;
    };
    // Rebuilds the badge's font, for example 8.5 points beside a 10 point table. The width check
    // holds only while the badge is drawn in this size and weight.
    QFont badge = table->font();
    badge.setPointSizeF(badge.pointSizeF() * 0.85);
    badge.setWeight(QFont::Medium);
    // The width serves the failure message alone; the caller must already have resized the view
    // and processed events.
    auto layOutIsWhole = [&](int width) {
        SCOPED_TRACE(width);
        // Collects the section widths for the trace, so that a failure shows how the whole row was
        // shared out.
        QString sizes;
        for (int column = 0; column < LicensesTableModel::columns; ++column)
            sizes += QString::number(header->sectionSize(column)) + " ";
        SCOPED_TRACE((sizes + "of " + QString::number(table->viewport()->width())).toStdString());
        for (int column = LicensesTableModel::customer; column < LicensesTableModel::columns; ++column) {
            // The size hint is what the title needs, so no heading may be cut either.
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
            for (int row = 0; row < 2; ++row) { // the ordinary addresses and everything else of them
                // The status is drawn as a badge and is measured separately below.
                if (column != LicensesTableModel::status) {
                    EXPECT_TRUE(showsInFull(column, row)) << column;
                }
            }
        }
        // The widest badge, "Permanent", within its column.
        EXPECT_GE(header->sectionSize(LicensesTableModel::status),
                  QFontMetrics(badge).horizontalAdvance("Permanent") + 24);
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0); // nothing lies beyond the right edge
    };
    layOutIsWhole(820);
    // The long address is cut, and shows whole on hover.
    const int longRow = table->model()->rowCount() - 1;
    // Makes sure the last row is the long licence; with another order the two checks after it
    // would look at the wrong address.
    ASSERT_EQ(table->model()->index(longRow, 0).data(LicensesTableModel::idRole).toString().toStdString(),
              longOne.toString());
    EXPECT_FALSE(showsInFull(LicensesTableModel::customer, longRow));
    EXPECT_EQ(table->model()->index(longRow, 0).data(Qt::ToolTipRole).toString(),
              QString::fromStdString(longEmail));

    // Its inspector cuts it too and keeps the Revoke button inside the window.
    model->select(longOne);
    // The new selection changes what the inspector shows, so its layout has to settle before the
    // button is found and measured.
    QCoreApplication::processEvents();
    auto* revoke = view.findChild<QPushButton*>("revokeLicense");
    ASSERT_NE(revoke, nullptr);
    ASSERT_TRUE(revoke->isVisible());
    // A widget's own position is relative to its parent, so it is mapped into the view first. The
    // whole rectangle must lie inside, not just its corner.
    const QRect shown(revoke->mapTo(&view, QPoint()), revoke->size());
    EXPECT_TRUE(view.rect().contains(shown)) << shown.x() << "+" << shown.width();

    // With room to spare the same rules must hold, and the extra width must not push a column out
    // of sight.
    view.resize(1280, 520);
    QCoreApplication::processEvents();
    layOutIsWhole(1280);
}

// Product names of 19 and 20 characters beside ordinary addresses: at the window's default width
// with the inspector open, every column lies inside the table, the addresses show whole and the
// long names are the ones cut (whole on hover).
TEST(LicensesView, AtItsDefaultWidthLongProductNamesGiveWayBeforeOrdinaryAddresses) {
    application();
    LicensingSession s;
    const ProductResponse deluxe = s.addProduct("Team Edition Deluxe", 10, 86400 * 365);
    const ProductResponse pro = s.addProduct("Professional Edition", 3, 86400 * 365);
    const Uuid anna = s.client->issueLicense({.customerEmail = "anna@example.com"}, s.app, deluxe.id).id;
    s.client->issueLicense({.customerEmail = "bob@example.com", .neverExpires = true}, s.app, pro.id);
    auto model = std::make_shared<LicensesViewModel>(s.licenses, runAtOnce);
    model->load();
    RecordingClipboard clipboard;
    ManualClock clock;
    LicensesView view(model, clipboard, clock);
    view.resize(820, 520);
    view.show();
    model->select(anna);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.findChild<QWidget*>("inspector")->isVisible());
    auto* table = view.findChild<QTableView*>("licenseTable");
    ASSERT_TRUE(table);
    QHeaderView* header = table->horizontalHeader();
    const QFontMetrics metrics(table->font());
    const int last = LicensesTableModel::columns - 1;
    // The last section's left edge plus its width is the table's right edge: 400 + 90 = 490 would
    // need a viewport of at least 490 pixels.
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), table->viewport()->width());
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    // Covers each row here, since both addresses are ordinary ones and must show whole.
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QModelIndex customer = table->model()->index(row, LicensesTableModel::customer);
        EXPECT_GE(header->sectionSize(LicensesTableModel::customer),
                  metrics.horizontalAdvance(customer.data().toString()) + 6)
            << customer.data().toString().toStdString();
        const QModelIndex product = table->model()->index(row, LicensesTableModel::product);
        // The tooltip carries the full name, so a cut one can still be read.
        EXPECT_EQ(product.data(Qt::ToolTipRole).toString(), product.data().toString());
    }
    // The product column may shrink for the customer's sake, but not below its own title.
    EXPECT_GE(header->sectionSize(LicensesTableModel::product),
              header->sectionSizeHint(LicensesTableModel::product));
}

} // namespace
} // namespace tarvo
