#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/Licensing/LicensesViewModel.hpp"

#include "LicensingFixtures.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

TEST(LicensesView, TheCustomersEmailShowsInFullAndTheOtherColumnsGiveWayFirst) {
    application();
    LicensingSession s;
    const ProductResponse pro = s.addProduct("Professional", 3, 86400 * 365);
    const Uuid first =
        s.client->issueLicense({.customerEmail = "customer.one@example.com"}, s.app, pro.id).id;
    s.client->issueLicense({.customerEmail = "customer.two@example.com", .neverExpires = true}, s.app,
                           pro.id);
    auto model = std::make_shared<LicensesViewModel>(s.licenses, runAtOnce);
    model->load();
    RecordingClipboard clipboard;
    ManualClock clock;
    LicensesView view(model, clipboard, clock);
    view.resize(820, 520); // the licences window opens at this size
    view.show();
    model->select(first);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.findChild<QWidget*>("inspector")->isVisible());

    auto* table = view.findChild<QTableView*>("licenseTable");
    ASSERT_TRUE(table);
    QHeaderView* header = table->horizontalHeader();
    const QFontMetrics metrics(table->font());
    auto showsInFull = [&](int column) {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString text = table->model()->index(row, column).data().toString();
            // The cell's margins (3 points a side) besides the text itself.
            if (header->sectionSize(column) < metrics.horizontalAdvance(text) + 6)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(showsInFull(LicensesTableModel::customer))
        << header->sectionSize(LicensesTableModel::customer);
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0); // nothing lies beyond the right edge

    // With room enough, every column shows its title and texts in full.
    view.resize(1280, 520);
    QCoreApplication::processEvents();
    for (int column = LicensesTableModel::customer; column < LicensesTableModel::columns; ++column) {
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
        if (column != LicensesTableModel::status) {
            EXPECT_TRUE(showsInFull(column)) << column;
        }
    }
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
}

} // namespace
} // namespace tarvo
