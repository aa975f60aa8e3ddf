/*
 * Turns backtick and double-asterisk markup into label HTML in one pass over the text. Plain
 * characters gather in a run that is escaped whenever a tag is due, so the tags themselves are
 * never escaped.
 */
#include "Settings/InlineMarkdown.hpp"

#include "TarvoUI/Kit/Cards.hpp"

namespace tarvo {

QString inlineMarkdownHtml(const QString& text) {
    QString html;
    bool code = false;
    bool strong = false;
    QString run;
    const auto flush = [&] {
        html += run.toHtmlEscaped().replace("\n", "<br>");
        run.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '`') {
            flush();
            html += code ? QString("</code>")
                         : "<code style=\"font-weight:500; color:" + tertiaryText().name() + "\">";
            code = !code;
        } else if (!code && text[i] == '*' && i + 1 < text.size() && text[i + 1] == '*') {
            flush();
            html += strong ? "</b>" : "<b>";
            strong = !strong;
            ++i;
        } else {
            run += text[i];
        }
    }
    flush();
    // Code closes before strong: asterisks inside a code span stay literal, so a span still open
    // here can only lie inside the strong text.
    if (code)
        html += "</code>";
    if (strong)
        html += "</b>";
    // Marked as rich text, so a text without any markup still shows its escaped characters right.
    return "<qt>" + html + "</qt>";
}

} // namespace tarvo
