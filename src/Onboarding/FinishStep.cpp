/*
 * Builds the closing page for an app that has just been set up. isFullSetup decides both the
 * numbered steps and what follows them: two help links on the full path, a plain hint about
 * Settings on the other. The page's own button is Done, which calls onDone with the copy of the
 * app that its handler keeps.
 */
#include "Onboarding/FinishStep.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/AppIcon.hpp"
#include "TarvoUI/Kit/Cards.hpp"

namespace tarvo {

QString FinishStep::title(const App& app) { return QString::fromStdString(app.name()) + " setup complete!"; }

QStringList FinishStep::nextSteps(bool isFullSetup) {
    if (isFullSetup)
        return {"Product → Archive in Xcode", "Tarvo signs, notarizes, and publishes a DMG release"};
    return {"Archive your app in Xcode (Product → Archive)",
            "In the Organizer: Distribute App → Direct Distribution → Export App",
            "Drag the exported .app into Tarvo"};
}

FinishStep::FinishStep(App app, bool isFullSetup, std::function<void(const App&)> onDone,
                       const OnboardingViews& views, QWidget* parent)
    : QWidget(parent) {
    setObjectName("finishStep");
    auto* column = onboarding::pageColumn(this);
    column->addStretch();
    // An app without an icon gets a check mark in its place.
    if (app.iconURL())
        column->addWidget(onboarding::centred(new AppIcon(app.iconURL(), 80)));
    else
        column->addWidget(onboarding::centred(onboarding::symbol("checkmark.circle.fill", 48, QColor())));
    auto* heading = onboarding::heading(title(app));
    heading->setObjectName("finishTitle");
    QFont font = heading->font();
    // Scaled from the heading's own size, so it follows changes to that style: 20 points become
    // 24.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    column->addWidget(heading);

    auto* steps = new QWidget;
    auto* list = new QVBoxLayout(steps);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    const QStringList texts = nextSteps(isFullSetup);
    // The index counts from 0 and the symbols from 1, so texts[0] gets "1.circle.fill".
    for (int i = 0; i < texts.size(); ++i)
        list->addWidget(onboarding::symbolLabel(QString::number(i + 1) + ".circle.fill", texts[i], QColor()));
    column->addWidget(onboarding::fullCard(steps));

    if (isFullSetup) {
        column->addWidget(onboarding::secondaryText(
            "[Set up the Xcode post-archive action](" +
                QString::fromStdString(ServiceURL::help::postArchive().text()) + ")",
            true, views.urlOpener));
        column->addWidget(
            onboarding::secondaryText("[Release with one command using the CLI via `tarvo release`](" +
                                          QString::fromStdString(ServiceURL::help::cli().text()) + ")",
                                      true, views.urlOpener));
    } else {
        // This text holds no link, so no URL opener is passed.
        column->addWidget(onboarding::secondaryText(
            "Want signed, notarized DMG releases? Set up codesigning and notarization in Settings.", false,
            nullptr, Qt::AlignCenter));
    }
    auto* done = onboarding::actionButton("Done", onboarding::orange(), "doneButton");
    // The app and the callback move into the handler, so neither parameter may be read after this
    // point. onDone must hold a function, as calling an empty std::function throws.
    connect(done, &QPushButton::clicked, this,
            [app = std::move(app), onDone = std::move(onDone)] { onDone(app); });
    column->addWidget(onboarding::centred(done));
    column->addStretch();
}

} // namespace tarvo
