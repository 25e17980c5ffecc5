#pragma once
// Captions of dialog items carry "&" before their mnemonic letter ("&&" for a
// literal "&"). Accessible names and plain texts drop the marker; the letter
// itself is what Alt+letter reaches the item with (Mnemonics.h).

#include <QChar>
#include <QString>

/// A caption as an accessible name: the mnemonic markers taken out ("&&" stays one "&").
QString AccessibleNameFromCaption(const QString& caption);

/// The letter a caption underlines, in upper case: the printable character
/// after its first single "&". Null when there is none ("&&" is a literal "&",
/// a trailing "&" or one before a blank underlines nothing).
QChar MnemonicLetter(const QString& caption);
