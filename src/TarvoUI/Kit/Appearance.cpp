/*
 * Gives the whole application one dark look by installing a style, a palette and a font on the
 * QApplication. The style wraps Fusion: its drawing overrides let Fusion paint first and then, for
 * the elements they pick and when the option has focus, paint a ring on top. The exception is the
 * generic focus rectangle, which the ring replaces. The style keeps no state of its own; what it
 * needs arrives in the style option.
 */
#include "TarvoUI/Kit/Appearance.hpp"

#include "TarvoUI/Kit/FocusRing.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace tarvo {

namespace {

/// Fusion, with the focus of its own controls (push buttons, fields, pickers, check boxes, text
/// areas, the current item of a list) marked by the application's two-tone ring: Fusion's own
/// mark is a faint tint of the outline that the dark palette all but hides.
class FocusRingStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style given to it.
    FocusRingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // This primitive is itself the focus mark, so the ring needs no state check, and returning
        // early keeps Fusion's own mark from being drawn.
        if (element == PE_FrameFocusRect) {
            ring(option, painter, option->rect);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The field inside an editable combo box is left out, because drawComplexControl already
        // rings the whole box and a second ring would sit inside it.
        if (element == PE_PanelLineEdit && focused(option) &&
            !(widget && widget->parentWidget() && qobject_cast<const QComboBox*>(widget->parentWidget())))
            ring(option, painter, option->rect);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (!focused(option))
            return;
        if (element == CE_PushButtonBevel)
            ring(option, painter, option->rect);
        else if (element == CE_ShapedFrame) {
            // The cast gives null when the option is not a frame's; a frame with no shape gets no
            // ring either.
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            if (frame && frame->frameShape != QFrame::NoFrame)
                ring(option, painter, option->rect);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if ((control == CC_ComboBox || control == CC_SpinBox) && focused(option))
            ring(option, painter, option->rect);
    }

private:
    static bool focused(const QStyleOption* option) { return option->state & State_HasFocus; }
    static void ring(const QStyleOption* option, QPainter* painter, const QRect& rect) {
        paintFocusRing(*painter, option->palette, QRectF(rect), 4);
    }
};

} // namespace

void applyDarkAppearance(QApplication& application) {
    application.setStyle(new FocusRingStyle);
    QPalette palette;
    const QColor window(0x1e, 0x1e, 0x1e), base(0x26, 0x26, 0x26), text(0xe8, 0xe8, 0xe8);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Qt's own link blue is unreadable on the dark cards.
    palette.setColor(QPalette::Link, QColor(0x4d, 0xa3, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0x4d, 0xa3, 0xff));
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 80));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    // setColor without a group writes the role for all groups, so these Disabled entries must come
    // after the general Text and WindowText ones, which would otherwise overwrite them. An alpha
    // of 90 out of 255 leaves the white about 35% opaque.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 90));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 90));
    application.setPalette(palette);
    QFont font("DejaVu Sans");
    font.setPointSizeF(10);
    application.setFont(font);
}

} // namespace tarvo
