#pragma once

// Finding catalogue names as the user types them: the word before the caret, and the
// first entry of a catalogue list whose name starts with it.

#include "metadata/metadata.h"

#include <QString>
#include <utility>
#include <vector>

// Characters that end the word before the caret: blanks and controls, and
// ! " $ % & ' ( ) * + , - . / : ; < = > ? [ \ ] ^ ` { | } ~ § ° ´. Letters of any
// alphabet, digits, "_", "#" and "@" belong to words, so do temporary tables and
// variables.
bool IsWordBreak(char32_t AChar);
// The word that ends at AColumn of ALine (AColumn counts characters, as the editor's
// caret does, so a character outside the basic plane counts once).
QString WordBefore(const QString &ALine, int AColumn);

// A catalogue list's names folded to one case and sorted, so that the first entry in
// list order whose name starts with a typed text is found by a binary search instead
// of a pass over every name. It keeps no pointer into the catalogue.
class TNameIndex
{
public:
    explicit TNameIndex(const TMetadata::TRecList &AList);

    // The row of the first entry whose Name starts with AText, ignoring case; -1 for an
    // empty text or when none does.
    int Find(const QString &AText) const;

private:
    std::vector<std::pair<QString, int>> FNames; // folded name, row in the list
};
