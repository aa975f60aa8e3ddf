#include "Settings/Licensing/LicensesViewModel.hpp"

#include "LicensingFixtures.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarvo {
namespace {

using test::apiErrorKind;
using test::HeldRunner;
using test::RecordedRequest;
using test::runAtOnce;

struct Licences : test::LicensingSession {
    ProductResponse pro = addProduct("Pro");
    ProductResponse team = addProduct("Team", 5);
    Uuid ann = issue(pro, "Ann@Example.com");
    Uuid bob = issue(team, "bob@example.com");
    Uuid carol = issue(pro, "carol@example.com");
    std::string licensePath(const ProductResponse& product, const Uuid& id) const {
        return appPath + "/products/" + product.id.toString() + "/licenses/" + id.toString();
    }
};

std::vector<std::string> emails(const std::vector<License>& licenses) {
    std::vector<std::string> out;
    for (const License& license : licenses)
        out.push_back(license.customerEmail.value_or(""));
    return out;
}

TEST(LicensesViewModel, SearchAndFiltersChooseTheRowsAndTheMenusLabels) {
    Licences s;
    LicensesViewModel view(s.licenses, runAtOnce);
    EXPECT_TRUE(view.showsSpinner()); // nothing loaded yet
    view.load();
    EXPECT_FALSE(view.showsSpinner());
    ASSERT_EQ(view.rows().size(), 3u);

    struct Case {
        std::string search;
        std::vector<std::string> rows;
    } searches[] = {
        {"ann@", {"Ann@Example.com"}},
        {"EXAMPLE.COM", {"Ann@Example.com", "bob@example.com", "carol@example.com"}},
        {" bob", {}}, // not trimmed
        {"", {"Ann@Example.com", "bob@example.com", "carol@example.com"}},
    };
    for (const Case& c : searches) {
        view.setSearchText(c.search);
        EXPECT_EQ(emails(view.rows()), c.rows) << c.search;
    }
    // The controller holds the search too, as the window's state.
    EXPECT_EQ(s.licenses->searchText(), "");

    EXPECT_THAT(view.productOptions(),
                testing::ElementsAre(ProductOption{s.pro.id, "Pro"}, ProductOption{s.team.id, "Team"}));
    view.setProductFilter(s.team.id);
    EXPECT_THAT(emails(view.rows()), testing::ElementsAre("bob@example.com"));
    // Every product stays offered while a filter hides some licences.
    EXPECT_EQ(view.productOptions().size(), 2u);
    view.setProductFilter(std::nullopt);

    EXPECT_EQ(view.statusMenuTitle(), "Status");
    view.setStatusFilter(LicenseStatusFilter::pastDue);
    EXPECT_EQ(view.statusMenuTitle(), "Past due");
    EXPECT_TRUE(view.rows().empty());
    view.setStatusFilter(LicenseStatusFilter::permanent);
    EXPECT_EQ(view.rows().size(), 3u);
    view.setStatusFilter(std::nullopt);
    EXPECT_EQ(view.statusMenuTitle(), "Status");

    // A selection that a search hides stays in the inspector; closing it deselects.
    view.select(s.ann);
    view.setSearchText("bob");
    ASSERT_TRUE(view.selectedLicense());
    EXPECT_EQ(view.selectedLicense()->id, s.ann);
    EXPECT_EQ(s.licenses->selectedLicenseID(), s.ann);
    view.closeInspector();
    EXPECT_FALSE(view.selectedLicense());
    EXPECT_FALSE(s.licenses->selectedLicenseID());

    // The row menu acts on a listed licence only.
    EXPECT_FALSE(view.menuLicense({}));
    EXPECT_FALSE(view.menuLicense({Uuid::random()}));
    EXPECT_EQ(view.menuLicense({s.bob})->id, s.bob);
}

TEST(LicensesViewModel, RevokeSendsOneRequestWithTheIdentifiersCapturedWhenTheDialogOpened) {
    Licences s;
    LicensesViewModel view(s.licenses, runAtOnce);
    view.load();
    const int loads = s.requestsTo("GET", s.appPath + "/licenses");

    // Dismissing sends nothing.
    view.requestRevokeLicense(*view.menuLicense({s.bob}));
    EXPECT_EQ(LicensesViewModel::licenseConfirmation().title, "Revoke this license?");
    view.dismissRevokeLicense();
    EXPECT_FALSE(view.revokeLicenseTarget());
    view.confirmRevokeLicense();
    EXPECT_EQ(s.requestsTo("DELETE", s.licensePath(s.team, s.bob)), 0);

    // Revoking another licence keeps the selection; the list reloads.
    view.select(s.ann);
    view.requestRevokeLicense(*view.menuLicense({s.bob}));
    view.select(s.carol); // the dialog acts on the licence it was opened for
    view.confirmRevokeLicense();
    EXPECT_FALSE(view.revokeLicenseTarget());
    EXPECT_EQ(s.requestsTo("DELETE", s.licensePath(s.team, s.bob)), 1);
    // One reload: its one page, and the empty one after it that ends the list.
    EXPECT_EQ(s.requestsTo("GET", s.appPath + "/licenses"), loads + 2);
    EXPECT_EQ(view.licenses().size(), 2u);
    EXPECT_EQ(view.selectedLicenseID(), s.carol);

    // Revoking the selected licence closes the inspector.
    view.requestRevokeLicense(*view.selectedLicense());
    view.confirmRevokeLicense();
    EXPECT_FALSE(view.selectedLicenseID());
    EXPECT_FALSE(view.selectedLicense());

    // A device: its licence's product, the licence and the device.
    auto device = s.service.addActivation(s.ann.toString(), "HW-ANN-0001-XYZ", "Ann's Mac");
    view.load();
    const License annLicence = *view.menuLicense({s.ann});
    ASSERT_EQ(annLicence.activations.size(), 1u);
    view.requestRevokeActivation(annLicence, annLicence.activations[0]);
    EXPECT_EQ(LicensesViewModel::activationConfirmation().title, "Revoke this device?");
    view.confirmRevokeActivation();
    view.confirmRevokeActivation(); // the dialog has closed: nothing more
    EXPECT_EQ(s.requestsTo("DELETE",
                           s.licensePath(s.pro, s.ann) + "/activations/" + device["id"].get<std::string>()),
              1);
    EXPECT_TRUE(view.menuLicense({s.ann})->activations.empty());
}

TEST(LicensesViewModel, AFailedRevokeShowsTheErrorAndKeepsTheList) {
    Licences s;
    LicensesViewModel view(s.licenses, runAtOnce);
    view.load();
    s.service.failWith("DELETE", s.licensePath(s.pro, s.ann), 500, R"({"error":"Down for maintenance."})");
    view.requestRevokeLicense(*view.menuLicense({s.ann}));
    view.confirmRevokeLicense();
    EXPECT_EQ(apiErrorKind(view.error()), APIError::Kind::serverError);
    EXPECT_EQ(view.licenses().size(), 3u);
    // "OK" clears the error here and in the controller; the next load brings no old error back.
    view.clearError();
    EXPECT_FALSE(view.error());
    EXPECT_FALSE(s.licenses->error());
    view.load();
    EXPECT_FALSE(view.error());
}

TEST(LicensesViewModel, CallsRunOneAtATimeAndWhatTheUserChangesMeanwhileIsKept) {
    Licences s;
    HeldRunner held;
    LicensesViewModel view(s.licenses, held.runner());
    view.load();
    view.load(); // waits behind the running load, which it cancels
    view.load(); // covered by the waiting one
    EXPECT_EQ(held.held.size(), 1u);
    EXPECT_TRUE(view.showsSpinner());
    view.setSearchText("carol");
    held.finish(); // cancelled before its first page: it reads nothing
    EXPECT_TRUE(view.rows().empty());
    EXPECT_EQ(s.licenses->searchText(), "carol"); // handed over between the calls
    ASSERT_EQ(held.held.size(), 1u);
    held.finish();
    EXPECT_EQ(emails(view.rows()), std::vector<std::string>{"carol@example.com"});
    EXPECT_FALSE(view.busy());
    EXPECT_EQ(s.requestsTo("GET", s.appPath + "/licenses"), 2); // one load: its page and the empty next

    // The revoke clears the selection it names, unless the user chose another meanwhile.
    view.select(s.ann);
    view.requestRevokeLicense(*view.selectedLicense());
    view.confirmRevokeLicense();
    view.select(s.bob);
    held.finish();
    EXPECT_EQ(view.selectedLicenseID(), s.bob);
    EXPECT_EQ(s.licenses->selectedLicenseID(), s.bob);
}

TEST(LicensesViewModel, ARevokeConfirmedBehindALoadIsSentAfterTheWindowHasClosed) {
    Licences s;
    HeldRunner held;
    auto view = std::make_unique<LicensesViewModel>(s.licenses, held.runner());
    view->load();
    held.finish();
    view->load(); // for example on the window's activation
    view->requestRevokeLicense(*view->menuLicense({s.bob}));
    view->confirmRevokeLicense(); // waits behind the load
    view->load();                 // and a load behind it, which nobody will read
    view.reset();                 // the user closes the window
    ASSERT_EQ(held.held.size(), 1u);
    held.finish(); // the load ends; the revoke starts
    ASSERT_EQ(held.held.size(), 1u);
    held.finish();
    EXPECT_TRUE(held.held.empty());
    EXPECT_EQ(s.requestsTo("DELETE", s.licensePath(s.team, s.bob)), 1);
    EXPECT_EQ(s.licenses->licenses().size(), 2u); // the controller reloaded after the revoke
}

TEST(LicensesViewModel, AConfirmedRevokeGoesBeforeTheLoadsStillWaiting) {
    Licences s;
    HeldRunner held;
    LicensesViewModel view(s.licenses, held.runner());
    view.load();
    held.finish();
    view.load(); // running, for example on the window's activation
    view.load(); // waiting behind it
    view.requestRevokeLicense(*view.menuLicense({s.bob}));
    view.confirmRevokeLicense();
    const int gets = s.requestsTo("GET", s.appPath + "/licenses");
    held.finish(); // the running load, cancelled by the revoke, ends unread; the revoke is next
    EXPECT_EQ(s.requestsTo("GET", s.appPath + "/licenses"), gets);
    ASSERT_EQ(held.held.size(), 1u);
    held.finish();
    EXPECT_EQ(s.requestsTo("DELETE", s.licensePath(s.team, s.bob)), 1);
    EXPECT_EQ(s.requestsTo("GET", s.appPath + "/licenses"),
              gets + 2);             // the revoke's reload: the page that holds the list, the empty next
    ASSERT_EQ(held.held.size(), 1u); // the waiting load still reads the list after it
    held.finish();
    EXPECT_FALSE(view.busy());
}

TEST(LicensesViewModel, ARevokeConfirmedDuringALoadGoesOutRightAfterThePageOnItsWay) {
    Licences s;
    for (int i = 0; i < 42; ++i) // 45 in all: pages of 20, 20 and 5
        s.issue(s.pro, "c" + std::to_string(i) + "@example.com");
    HeldRunner held;
    LicensesViewModel view(s.licenses, held.runner());
    view.load();
    held.finish();
    ASSERT_EQ(view.licenses().size(), 45u);

    // The second page's answer waits until the user has confirmed, as on a slow line.
    const std::string list = s.appPath + "/licenses";
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool answer = false;
    s.service.onRequest([&](const RecordedRequest& request) {
        if (request.target != list + "?page=2")
            return;
        std::unique_lock lock(mutex);
        asked = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return answer; });
    });
    const std::size_t before = s.service.requests().size();
    view.load();
    ASSERT_EQ(held.held.size(), 1u);
    auto [work, done] = std::move(held.held.front());
    held.held.pop_front();
    std::thread worker(work);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return asked; }));
    }
    view.requestRevokeLicense(*view.menuLicense({s.bob}));
    view.confirmRevokeLicense();
    {
        std::lock_guard lock(mutex);
        answer = true;
    }
    changed.notify_all();
    worker.join();
    done();
    EXPECT_EQ(view.licenses().size(), 45u); // the cancelled load's list is dropped
    ASSERT_EQ(held.held.size(), 1u);        // the revoke, next
    held.finish();
    s.service.onRequest({});

    std::vector<std::string> sent;
    const std::vector<RecordedRequest> requests = s.service.requests();
    for (std::size_t i = before; i < requests.size(); ++i)
        sent.push_back(requests[i].method + " " + requests[i].target);
    EXPECT_THAT(sent, testing::ElementsAre("GET " + list, "GET " + list + "?page=2",
                                           "DELETE " + s.licensePath(s.team, s.bob), "GET " + list,
                                           "GET " + list + "?page=2", "GET " + list + "?page=3"));
    EXPECT_EQ(view.licenses().size(), 44u); // the revoke's reload
    EXPECT_FALSE(view.menuLicense({s.bob}));
    EXPECT_FALSE(view.busy());
}

TEST(LicensesViewModel, AtQuitARevokeWaitingBehindALoadIsMadeAtOnceAndQuitWaitsForIt) {
    test::application();
    Licences s;
    HeldRunner loads; // a load that quit dropped never answers
    auto view = std::make_unique<LicensesViewModel>(
        s.licenses, loads.runner(), [] { return std::chrono::system_clock::now(); }, finishingRunner());
    view->load();
    loads.finish();
    view->load();
    view->requestRevokeLicense(*view->menuLicense({s.bob}));
    view->confirmRevokeLicense();
    view->load();
    EXPECT_GE(FinishBeforeQuit::pending(), 1); // the revoke holds the quit while it waits

    ASSERT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(30)));
    EXPECT_EQ(s.requestsTo("DELETE", s.licensePath(s.team, s.bob)), 1);
    EXPECT_EQ(loads.held.size(), 1u); // the load before it; the one behind it was dropped
}

} // namespace
} // namespace tarvo
