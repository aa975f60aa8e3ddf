#include "TarvoApp/Analytics/AnalyticsView.hpp"

#include "TarvoUI/Kit/Cards.hpp"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontDatabase>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedBarSeries>
#include <QStackedWidget>
#include <QValueAxis>

namespace tarvo {

namespace {

const QColor accent(0x0a, 0x84, 0xff);
const QColor secondary(0x98, 0x98, 0x9d);

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QFont monospaced(double scale, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QFont().pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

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
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    auto* empty = new QLabel("No download data available.");
    empty->setObjectName("analyticsEmpty");
    empty->setStyleSheet("color: palette(mid);");

    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setBackgroundVisible(false);
    chart_->setMargins(QMargins(0, 0, 0, 0));
    auto* chartView = new QChartView(chart_);
    chartView->setObjectName("analyticsChart");
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setFixedHeight(200);
    chartView->setStyleSheet("background: transparent;");

    dataArea_ = new QStackedWidget;
    dataArea_->setFixedHeight(200);
    dataArea_->addWidget(framed(progress));
    dataArea_->addWidget(framed(empty));
    dataArea_->addWidget(chartView);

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
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(scrolled);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SettingsHeader("Analytics", "chart.bar"));
    column->addWidget(scroll);

    connect(model_.get(), &AnalyticsViewModel::changed, this, &AnalyticsView::update);
    connect(chart_, &QChart::plotAreaChanged, this, [this] { placeAnnotation(); });
    update();
}

AnalyticsView::~AnalyticsView() = default;

void AnalyticsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_)
        load();
}

void AnalyticsView::load() {
    appeared_ = true;
    model_->appeared();
}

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
        rebuildChart();
        break;
    }
}

void AnalyticsView::rebuildChart() {
    chart_->removeAllSeries();
    for (QAbstractAxis* axis : chart_->axes())
        chart_->removeAxis(axis);
    annotation_ = nullptr;

    // A bar's colour and fading come from the set that carries it: four stacked sets, each day's
    // count in exactly one of them.
    const std::vector<DailyDownload>& days = model_->controller().dailyDownloads();
    QBarSet* sets[2][2];
    auto* series = new QStackedBarSeries;
    for (int tint = 0; tint < 2; ++tint)
        for (int faded = 0; faded < 2; ++faded) {
            auto* set = new QBarSet({});
            const QColor base = tint == 0 ? accent : withOpacity(secondary, 0.6);
            set->setColor(withOpacity(base, faded ? 0.3 : 1.0));
            set->setBorderColor(Qt::transparent);
            sets[tint][faded] = set;
            series->append(set);
        }
    double highest = 1;
    for (const DailyDownload& day : days) {
        const int tint = model_->barTint(day) == AnalyticsViewModel::BarTint::accent ? 0 : 1;
        const int faded = model_->barOpacity(day) < 1 ? 1 : 0;
        for (int t = 0; t < 2; ++t)
            for (int f = 0; f < 2; ++f)
                sets[t][f]->append(t == tint && f == faded ? static_cast<double>(day.downloads) : 0.0);
        highest = std::max(highest, static_cast<double>(day.downloads));
    }
    series->setBarWidth(0.8);
    chart_->addSeries(series);

    auto* categories = new QBarCategoryAxis;
    for (std::size_t i = 0; i < days.size(); ++i)
        categories->append(QString::number(i));
    auto* values = new QValueAxis;
    values->setRange(0, highest * 1.1);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(categories), static_cast<QAbstractAxis*>(values)}) {
        axis->setVisible(false);
        axis->setGridLineVisible(false);
    }
    chart_->addAxis(categories, Qt::AlignBottom);
    chart_->addAxis(values, Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(values);

    connect(series, &QStackedBarSeries::hovered, this, [this](bool status, int index, QBarSet*) {
        const std::vector<DailyDownload>& shown = model_->controller().dailyDownloads();
        if (status && index >= 0 && static_cast<std::size_t>(index) < shown.size())
            model_->setSelectedDate(shown[static_cast<std::size_t>(index)].date);
        else
            model_->setSelectedDate(std::nullopt);
    });

    if (std::optional<double> rule = model_->ruleValue()) {
        auto* line = new QLineSeries;
        const double end = days.empty() ? 0.5 : static_cast<double>(days.size()) - 0.5;
        line->append(-0.5, *rule);
        line->append(end, *rule);
        QPen pen(withOpacity(secondary, 0.6), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({3, 3});
        pen.setMiterLimit(10);
        line->setPen(pen);
        chart_->addSeries(line);
        auto* across = new QValueAxis;
        across->setRange(-0.5, end);
        across->setVisible(false);
        across->setGridLineVisible(false);
        chart_->addAxis(across, Qt::AlignTop);
        line->attachAxis(across);
        line->attachAxis(values);
        annotation_ = new QGraphicsSimpleTextItem(model_->ruleAnnotation(), chart_);
        QFont font = monospaced(0.75, QFont::Normal);
        annotation_->setFont(font);
        annotation_->setBrush(secondary);
        annotation_->setZValue(10);
        annotation_->setData(0, *rule);
    }
    placeAnnotation();
}

void AnalyticsView::placeAnnotation() {
    if (!annotation_ || chart_->series().size() < 2)
        return;
    QAbstractSeries* line = chart_->series().last();
    const double rule = annotation_->data(0).toDouble();
    const QRectF plot = chart_->plotArea();
    const QPointF at = chart_->mapToPosition(QPointF(0, rule), line);
    const QRectF text = annotation_->boundingRect();
    annotation_->setPos(plot.right() - text.width(), at.y() - text.height() - 2);
}

} // namespace tarvo
