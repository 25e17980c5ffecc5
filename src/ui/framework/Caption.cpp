/*
 * Reads the '&' markup of captions: one function strips it for screen readers, keeping "&&" as a
 * literal '&', and the other finds the underlined letter.
 */
#include "ui/framework/Caption.h"

QString AccessibleNameFromCaption(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

QChar MnemonicLetter(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        const QChar next = caption[i + 1];
        if (next == u'&') {
            ++i; // a literal "&"
            continue;
        }
        // A space or non-printing letter after '&' gives no mnemonic.
        return next.isPrint() && !next.isSpace() ? next.toUpper() : QChar();
    }
    return {};
}
