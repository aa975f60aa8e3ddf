/*
 * Builds a dialog that shows a new key's name and secret token, entirely in its constructor. A
 * header row holds the titles and the Done button; the copy box with the token sits in a scrolling
 * column below. Name and token are turned into Qt strings here, so `created` need not outlive the
 * constructor call.
 */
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
    QHBoxLayout* row = makeSheet(*this, 460, 300);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = sheetTitle("API Key Created", this);
    auto* name = new QLabel(QString::fromStdString(created.name), this);
    // Without this, QLabel would interpret a key name that looks like markup.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName("keyName");
    QPalette secondary = name->palette();
    secondary.setColor(QPalette::WindowText, secondaryText());
    name->setPalette(secondary);
    titles->addWidget(title);
    titles->addWidget(name);
    row->addLayout(titles, 1);
    auto* done = new HeaderButton("Done", QColor(0x0a, 0x84, 0xff), this);
    done->setObjectName("done");
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    // makeSheet must have run first: the unchecked cast relies on the dialog's outer layout being
    // a vertical box.
    QVBoxLayout* column = addScrollColumn(static_cast<QVBoxLayout*>(layout()), this);
    column->addWidget(new TextCopyBox(
        "Secret Token", QString("Copy this now. For your security, you won't be able to see it again."),
        QString::fromStdString(created.token.reveal()), true, clipboard, clock));
    column->addStretch(1);
}

} // namespace tarvo
