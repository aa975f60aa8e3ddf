#include "Settings/APIKeys/APIKeyTokenSheet.hpp"

#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace tarvo {

APIKeyTokenSheet::APIKeyTokenSheet(const CreatedAPIKey& created, QWidget* parent, Clipboard& clipboard,
                                   Clock& clock)
    : QDialog(parent) {
    setObjectName("apiKeyTokenSheet");
    makeSheet(*this, 460, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(34, 16, 34, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel("API Key Created", header);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* name = new QLabel(QString::fromStdString(created.name), header);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName("keyName");
    QPalette secondary = name->palette();
    secondary.setColor(QPalette::WindowText, secondaryText());
    name->setPalette(secondary);
    titles->addWidget(title);
    titles->addWidget(name);
    row->addLayout(titles, 1);
    auto* done = new HeaderButton("Done", QColor(0x0a, 0x84, 0xff), header);
    done->setObjectName("done");
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    layout->addWidget(header);
    layout->addWidget(new CrackDivider(this));

    QVBoxLayout* column = addScrollColumn(layout, this);
    column->addWidget(new TextCopyBox(
        "Secret Token", QString("Copy this now. For your security, you won't be able to see it again."),
        QString::fromStdString(created.token.reveal()), true, clipboard, clock));
    column->addStretch(1);
}

} // namespace tarvo
