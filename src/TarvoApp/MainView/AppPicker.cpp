/*
 * Builds the app pop-up once, in the constructor, from the list and selection it is given: the
 * face as a row of child widgets, the menu as one action per app. Nothing here updates either of
 * them later, so a changed list or selection needs a new picker. Mouse and keyboard both end in
 * openMenu, and a choice leaves through the callbacks without altering the face or the bold entry.
 */
#include "TarvoApp/MainView/AppPicker.hpp"

#include "TarvoUI/Kit/AppIcon.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tarvo {

namespace {

// Changes one role in a copy of the label's own palette, so its other colours stay, and returns
// the label so that the call can be nested in addWidget.
QLabel* colored(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

AppPicker::AppPicker(const std::vector<App>& apps, const std::optional<App>& selectedApp,
                     std::function<void(const App&)> onSelect, std::function<void()> onNewApp,
                     QWidget* parent)
    : QFrame(parent), menu_(new QMenu(this)) {
    setObjectName("appPicker");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // What the picker shows: the selected app's name as typed, or the prompt to pick one.
    setAccessibleName(selectedApp ? QString::fromStdString(selectedApp->name()) : QString("Select App"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(4);
    if (!selectedApp) {
        auto* symbol = new QLabel;
        symbol->setFixedSize(34, 34);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setPixmap(Symbols::icon("app.dashed").pixmap(24, 24));
        row->addWidget(symbol);
        row->addWidget(colored(new QLabel("Select App"), secondaryText()));
    } else {
        row->addWidget(new AppIcon(selectedApp->iconURL(), 34));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(0);
        QLabel* name = typedLabel(QString::fromStdString(selectedApp->name()));
        name->setObjectName("appPickerName");
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        // A long identifier loses its beginning: its last components tell apps apart.
        auto* identifier =
            new ElidedLabel(QString::fromStdString(selectedApp->bundleIdentifier()), Qt::ElideLeft);
        // An explicit minimum replaces the label's own minimum size hint in the layout, so a long
        // identifier can shrink instead of widening the sidebar.
        identifier->setMinimumWidth(20);
        QFont caption = medium;
        // The size follows the name's font, and the copied weight stays medium: a name of 10
        // points gives an identifier of 8.
        caption.setPointSizeF(medium.pointSizeF() * 0.8);
        identifier->setFont(caption);
        identifier->setObjectName("appPickerBundleIdentifier");
        lines->addWidget(name);
        lines->addWidget(colored(identifier, tertiaryText()));
        row->addLayout(lines, 1);
    }
    // With no app selected this takes the free width and keeps the chevron at the right edge;
    // otherwise the text column, with its stretch factor of 1, does.
    row->addStretch();
    auto* chevron = new QLabel;
    chevron->setPixmap(Symbols::icon("chevron.up.chevron.down").pixmap(12, 12));
    row->addWidget(chevron);

    for (const App& app : apps) {
        QAction* action = menu_->addAction(actionTitle(QString::fromStdString(app.name())));
        // Matched by id. If the selected app is not in the list, selected_ stays null and the menu
        // opens without a highlight.
        if (selectedApp && selectedApp->id() == app.id()) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
            selected_ = action;
        }
        // Both are captured by value, because the action fires long after the constructor's
        // reference parameters have gone.
        QObject::connect(action, &QAction::triggered, this, [onSelect, app] { onSelect(app); });
    }
    menu_->addSeparator();
    QAction* newApp = menu_->addAction(Symbols::icon("plus.app"), "New App");
    newApp->setObjectName("newApp");
    QObject::connect(newApp, &QAction::triggered, this, [onNewApp] { onNewApp(); });
}

void AppPicker::openMenu() {
    menu_->setMinimumWidth(width());
    // popup() returns at once while the menu stays open, so the highlight can be set after it;
    // exec() would block here until the menu closes.
    menu_->popup(mapToGlobal(QPoint(0, height())));
    if (selected_)
        menu_->setActiveAction(selected_);
}

void AppPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    openMenu();
}

void AppPicker::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openMenu();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void AppPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tertiaryText();
    // The two halvings leave a quarter of the text colour's opacity: an alpha of 0.4 becomes 0.1.
    fill.setAlphaF(fill.alphaF() * 0.5 * 0.5);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, fill);
    // The keyboard's place, in the tint colour, while the picker has it.
    if (hasFocus()) {
        QPainterPath ring;
        // A pen 2 wide reaches 1 to either side of its path, so the inset of 1 keeps the ring
        // inside the widget, and the radius drops from 6 to 5 to stay parallel to the edge.
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawPath(ring);
    }
}

} // namespace tarvo
