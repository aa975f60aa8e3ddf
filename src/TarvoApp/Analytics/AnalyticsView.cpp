/*
 * Lays out the downloads page and redraws it from AnalyticsViewModel. The first showing, or an
 * earlier load(), starts the fetch; each change the model signals then runs update(), which sets
 * the header and picks one of three stacked pages: progress, empty note or chart. Hovering closes
 * a loop: the chart reports a bar's index, the view turns it into a date for the model, and the
 * model's signal redraws the bars with that day standing out.
 */
#include "TarvoApp/Analytics/AnalyticsView.hpp"

#include "TarvoUI/Kit/Cards.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>

namespace tarvo {

namespace {

const QColor accent(0x0a, 0x84, 0xff);
const QColor secondary(0x98, 0x98, 0x9d);

// Multiplies the alpha the colour already has, so calls add up: 0.6 and then 0.3 leave 0.18.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QFont monospaced(double scale, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size is taken from the application's default font, not from the fixed-width one, so the
    // text scales with the rest of the interface: a 10 pt default at 1.6 gives 16 pt.
    font.setPointSizeF(QFont().pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

// The label serves as a plain container that centres its content. Its height equals the chart's,
// so the page does not jump when the stack changes over.
QLabel* framed(QWidget* content) {
    auto* frame = new QLabel;
    frame->setFixedHeight(200);
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(content, 0, Qt::AlignCenter);
    return frame;
}

} // namespace

AnalyticsView::AnalyticsView(std::shared_ptr<AnalyticsControllerProtocol> controller, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<AnalyticsViewModel>(std::move(controller), this)) {
    setObjectName("analyticsView");
    title_ = new QLabel;
    title_->setObjectName("analyticsTitle");
    title_->setFont(monospaced(1.3, QFont::Medium));
    number_ = new QLabel;
    number_->setObjectName("analyticsNumber");
    number_->setFont(monospaced(1.6, QFont::Bold));
    auto* header = new QHBoxLayout;
    header->addWidget(title_);
    header->addStretch();
    header->addWidget(number_);

    auto* progress = new QProgressBar;
    // An empty range makes Qt show a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    auto* empty = new QLabel("No download data available.");
    empty->setObjectName("analyticsEmpty");
    empty->setStyleSheet("color: palette(mid);");

    chart_ = new DownloadsChart;
    chart_->setObjectName("analyticsChart");
    chart_->setFixedHeight(200);
    // The index counts bars, which rebuildChart() creates in the order of dailyDownloads(), so it
    // also finds the day. The bounds check covers a list that is now shorter than the bars drawn.
    // No index, or one out of range, clears the selection and brings the total back.
    chart_->onHover = [this](std::optional<std::size_t> index) {
        const std::vector<DailyDownload>& shown = model_->controller().dailyDownloads();
        if (index && *index < shown.size())
            model_->setSelectedDate(shown[*index].date);
        else
            model_->setSelectedDate(std::nullopt);
    };

    // The order of these three pages is what the indexes 0, 1 and 2 in update() rely on.
    dataArea_ = new QStackedWidget;
    dataArea_->setFixedHeight(200);
    dataArea_->addWidget(framed(progress));
    dataArea_->addWidget(framed(empty));
    dataArea_->addWidget(chart_);

    auto* boxContent = new QWidget;
    auto* boxColumn = new QVBoxLayout(boxContent);
    boxColumn->setSpacing(24);
    boxColumn->addLayout(header);
    boxColumn->addWidget(dataArea_);

    auto* scrolled = new QWidget;
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(24, 24, 24, 24);
    scrolledColumn->setSpacing(24);
    scrolledColumn->addWidget(new CustomBox("Downloads", std::nullopt, boxContent));
    // The box centres content of its own width; the chart takes the box's whole width instead.
    if (QLayout* holder = boxContent->parentWidget()->layout())
        holder->setAlignment(boxContent, Qt::Alignment());
    scrolledColumn->addStretch();
    auto* scroll = new QScrollArea;
    // Not a Tab stop: it would show no focus, and the chart's page fits without scrolling.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(scrolled);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SettingsHeader("Analytics", "chart.bar"));
    column->addWidget(scroll);

    connect(model_.get(), &AnalyticsViewModel::changed, this, &AnalyticsView::update);
    update();
}

AnalyticsView::~AnalyticsView() = default;

// Showing the page again does not fetch again, because appeared_ is never reset.
void AnalyticsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_)
        load();
}

// The flag is set first, so a show event that follows an early load() starts no second fetch.
// load() itself does not look at the flag: each direct call fetches.
void AnalyticsView::load() {
    appeared_ = true;
    model_->appeared();
}

// Hides QWidget::update(): calling it on this view applies the model's state and does not just
// schedule a repaint.
void AnalyticsView::update() {
    title_->setText(model_->headerTitle());
    number_->setText(model_->numberText());
    switch (model_->dataArea()) {
    case AnalyticsViewModel::DataArea::loading:
        dataArea_->setCurrentIndex(0);
        break;
    case AnalyticsViewModel::DataArea::empty:
        dataArea_->setCurrentIndex(1);
        break;
    case AnalyticsViewModel::DataArea::chart:
        dataArea_->setCurrentIndex(2);
        // The bars are rebuilt only when their page is up; behind the other two pages the chart
        // keeps its former data.
        rebuildChart();
        break;
    }
}

void AnalyticsView::rebuildChart() {
    const std::vector<DailyDownload>& days = model_->controller().dailyDownloads();
    std::vector<DownloadsChart::Bar> bars;
    bars.reserve(days.size());
    // Tint tells a day's place against the average, opacity whether it is selected. With an
    // average of 10, a day with 12 is accent and one with 4 is grey at 0.6; once another day is
    // selected they fall to 0.3 and 0.18.
    for (const DailyDownload& day : days) {
        const QColor tint = model_->barTint(day) == AnalyticsViewModel::BarTint::accent
                                ? accent
                                : withOpacity(secondary, 0.6);
        bars.push_back({static_cast<double>(day.downloads), withOpacity(tint, model_->barOpacity(day))});
    }
    // Stays empty when the model gives no value, and the chart is then handed no line.
    std::optional<DownloadsChart::Rule> rule;
    if (std::optional<double> value = model_->ruleValue())
        rule = DownloadsChart::Rule{*value, model_->ruleAnnotation()};
    chart_->setData(std::move(bars), std::move(rule));
}

} // namespace tarvo
