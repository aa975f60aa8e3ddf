/*
 * Puts the sidebar and a column with one page card side by side and keeps both in step with the
 * view model. The model's changed signal leads to a queued update(), which rebuilds the sidebar,
 * replaces the card if the chosen page differs, and then opens the sheets that are asked for. The
 * constructor shows the first page directly, and the first show event tells the model that it
 * appeared. Closing a sheet clears its flag in the model, so the flags and the dialogs held here
 * have to change together.
 */
#include "TarvoApp/MainView/MainView.hpp"

#include "Settings/Licensing/CreateProductSheet.hpp"
#include "Settings/Licensing/IssueLicenseSheet.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoApp/MainView/DetailPages.hpp"
#include "TarvoApp/MainView/SidebarView.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Support/SettingsLockWait.hpp"

#include <QDialog>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSplitter>
#include <QVBoxLayout>

namespace tarvo {

namespace {

/// The leaving page shrinks to 0.8 of its size around its centre: a picture of it does, so the
/// page itself can go at once.
void shrinkAway(QWidget* card) {
    // The picture becomes a sibling of the card, in the same coordinates, because a child of the
    // card would be deleted with it.
    QWidget* area = card->parentWidget();
    auto* picture = new QLabel(area);
    picture->setPixmap(card->grab());
    // The pixmap follows the label's size; without this the shrinking label would crop the picture
    // instead of scaling it.
    picture->setScaledContents(true);
    picture->setGeometry(card->geometry());
    picture->show();
    const QRect from = card->geometry();
    // A card of 500 by 400 at (0, 0) has its centre at (249, 199) and shrinks to 400 by 320, so
    // the end position is (49, 39).
    const QSize smaller = from.size() * 0.8;
    const QRect to(from.center() - QPoint(smaller.width() / 2, smaller.height() / 2), smaller);
    auto* shrink = new QPropertyAnimation(picture, "geometry", picture);
    shrink->setDuration(230);
    shrink->setStartValue(from);
    shrink->setEndValue(to);
    // The animation is a child of the picture, so deleting the picture removes both.
    QObject::connect(shrink, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
    shrink->start();
}

} // namespace

MainView::MainView(MainViewModel::Inputs inputs, Clipboard& clipboard, UrlOpener& opener, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<MainViewModel>(std::move(inputs))), clipboard_(clipboard) {
    setObjectName("mainView");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    sidebar_ = new SidebarView(*model_, clipboard, opener);
    auto* detail = new QWidget;
    // Above the card, which the column holds alone.
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto* settingsWait = new SettingsLockWaitNotice;
    settingsWait->setContentsMargins(16, 8, 16, 0);
    detailColumn->addWidget(settingsWait);
    auto* cards = new QWidget;
    cardColumn_ = new QVBoxLayout(cards);
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    detailColumn->addWidget(cards, 1);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail);
    // Extra width goes to the detail side; the sidebar keeps the default factor of 0.
    splitter_->setStretchFactor(1, 1);
    layout->addWidget(splitter_);
    // Changes arrive from inside the sidebar's own signals (a row chosen, an app picked): the
    // sidebar is rebuilt on the next turn of the event loop, never under its own feet.
    connect(model_.get(), &MainViewModel::changed, this, &MainView::scheduleUpdate);
    // Nothing the model emitted before the connection above reaches this view, so the first page
    // is read here. It comes without animation, as no page was shown before.
    showPage();
}

MainView::~MainView() = default;

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again when the window is hidden and reopened; the flag limits the call to
    // the first one.
    if (!appeared_) {
        appeared_ = true;
        model_->appeared();
    }
}

// Merges the changes of one turn: choosing another app can emit changed for the selection and
// again for the destination, yet one update follows.
void MainView::scheduleUpdate() {
    if (updateScheduled_)
        return;
    updateScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct call of update() in the meantime has cleared the flag, and the queued call
            // then has nothing left to do.
            if (updateScheduled_)
                update();
        },
        Qt::QueuedConnection);
}

void MainView::update() {
    // Cleared before the work, so that a change emitted by showSheets() below schedules another
    // update instead of being swallowed.
    updateScheduled_ = false;
    sidebar_->rebuild();
    showPage();
    showSheets();
}

void MainView::showPage() {
    const DetailPage chosen = model_->page();
    if (pageShown_ && chosen == shownPage_)
        return;
    // Must be read before pageShown_ is set, or the very first page would count as a replacement.
    const bool animate = pageShown_ && isVisible();
    shownPage_ = chosen;
    pageShown_ = true;
    if (card_) {
        // The picture is taken while the card still has its place and size in the column.
        if (animate)
            shrinkAway(card_);
        cardColumn_->removeWidget(card_);
        // Deferred, because the change of page may have been started by a widget on this very
        // card.
        card_->deleteLater();
    }
    page_ = makeDetailPage(chosen, *model_);
    QWidget* card = highBackground(page_);
    card_ = card;
    cardColumn_->addWidget(card);
    if (animate) {
        // The new page moves in from the trailing edge, at 1.5 times the usual pace.
        auto* slide = new QPropertyAnimation(card, "pos", card);
        slide->setDuration(230);
        slide->setStartValue(QPoint(card->x() + card->width() / 3, card->y()));
        slide->setEndValue(card->pos());
        // As a child of the card, the slide also ends when the card is replaced halfway.
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void MainView::showSheets() {
    std::shared_ptr<LicensingControllerProtocol> controller = model_->licensingController();
    if (!controller) {
        // The sheets work on the selected service-hosted app's products; without one they do not open.
        model_->setCreateProductSheetPresented(false);
        model_->setIssueLicenseSheetPresented(false);
        return;
    }
    // The flag asks for the sheet and the pointer tells whether it is open already, so further
    // updates do not open a second one.
    if (model_->isCreateProductSheetPresented() && !createProductSheet_) {
        // The sheet's model needs a way to close a dialog that is made after it. This shared
        // pointer is empty until the dialog exists and null again once it is deleted.
        auto sheet = std::make_shared<QPointer<QDialog>>();
        QPointer<MainViewModel> self(model_.get());
        auto model = std::make_shared<CreateProductModel>(
            controller, detachedRunner(),
            [self](const Product& product) {
                if (self)
                    self->productCreated(product);
            },
            [sheet] {
                if (*sheet)
                    (*sheet)->close();
            });
        createProductSheet_ = new CreateProductSheet(model, this);
        *sheet = createProductSheet_;
        // Deleting the dialog resets createProductSheet_ to null, which lets the sheet open again
        // later.
        createProductSheet_->setAttribute(Qt::WA_DeleteOnClose);
        // Without this the flag would stay set and the next update after the deletion would open
        // the sheet again.
        connect(createProductSheet_, &QDialog::finished, this,
                [this] { model_->setCreateProductSheetPresented(false); });
        // open() returns at once, so the update is not held up while the sheet is on screen.
        createProductSheet_->open();
    }
    if (model_->isIssueLicenseSheetPresented() && !issueLicenseSheet_) {
        std::optional<Product> product = model_->issueLicenseProduct();
        // The destination may have left the product page since the sheet was asked for; the
        // request is then dropped.
        if (!product) {
            model_->setIssueLicenseSheetPresented(false);
            return;
        }
        auto sheet = std::make_shared<QPointer<QDialog>>();
        auto model = std::make_shared<IssueLicenseModel>(controller, product->id, product->name,
                                                         detachedRunner(), [sheet] {
                                                             if (*sheet)
                                                                 (*sheet)->close();
                                                         });
        issueLicenseSheet_ = new IssueLicenseSheet(model, clipboard_, Clock::system(), this);
        *sheet = issueLicenseSheet_;
        issueLicenseSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(issueLicenseSheet_, &QDialog::finished, this,
                [this] { model_->setIssueLicenseSheetPresented(false); });
        issueLicenseSheet_->open();
    }
}

} // namespace tarvo
