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

TEST(LicensesView, AtTheWindowsSizeEveryColumnShowsBesideTheOpenInspector) {
    application();
    LicensingSession s;
    const ProductResponse pro = s.addProduct("Professional", 3, 86400 * 365);
    const Uuid first = s.client->issueLicense({.customerEmail = "ann.example@example.com"}, s.app, pro.id).id;
    s.client->issueLicense({.customerEmail = "bob@example.com", .neverExpires = true}, s.app, pro.id);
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
    for (int column = LicensesTableModel::status; column < LicensesTableModel::columns; ++column) {
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column; // its title
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString text = table->model()->index(row, column).data().toString();
            EXPECT_GT(header->sectionSize(column), metrics.horizontalAdvance(text)) << text.toStdString();
        }
    }
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0); // nothing lies beyond the right edge
    EXPECT_GT(header->sectionSize(LicensesTableModel::customer), 0);
}

} // namespace
} // namespace tarvo
