// Search with every match highlighted and mapped, and replace in the selection.

#include "platform/code_editor.h"

#include <QApplication>
#include <QTimer>
#include <Qsci/qsciscintilla.h>

namespace platform
{

void TCodeEditor::PaintMatches()
{
    // Making SearchIndicator current first means the clear and fill calls act on it alone. The
    // whole text is cleared before refilling so earlier matches leave no marks.
    Send(QsciScintillaBase::SCI_SETINDICATORCURRENT, SearchIndicator);
    Send(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0L,
         long(Send(QsciScintillaBase::SCI_GETLENGTH)));
    for (const auto &match : FMatches)
        Send(QsciScintillaBase::SCI_INDICATORFILLRANGE, long(match.first),
             long(match.second - match.first));
    // The map beside the scroll bar is repainted from FMatches.
    FMap->update();
}

void TCodeEditor::RefreshMatches()
{
    // Stopping the timer marks the match list as current; FindNext rebuilds it first only while
    // the timer runs.
    FSearchTimer->stop();
    FMatches.clear();
    const QByteArray needle = FSearchText.toUtf8();
    if (!needle.isEmpty()) {
        const long length = Send(QsciScintillaBase::SCI_GETLENGTH);
        // No flags means case is ignored; positions found are byte offsets.
        Send(QsciScintillaBase::SCI_SETSEARCHFLAGS, 0L);
        long from = 0;
        while (from < length) {
            Send(QsciScintillaBase::SCI_SETTARGETRANGE, from, length);
            const long found = Send(QsciScintillaBase::SCI_SEARCHINTARGET, long(needle.size()),
                                    needle.constData());
            if (found < 0)
                break;
            const long end = Send(QsciScintillaBase::SCI_GETTARGETEND);
            FMatches.append({int(found), int(end)});
            // Searching on from the match end keeps matches apart: "aa" in "aaaa" gives [0,2) and
            // [2,4). The found + 1 branch guarantees progress even for an empty match.
            from = end > found ? end : found + 1;
        }
    }
    PaintMatches();
}

int TCodeEditor::SetSearchText(const QString &AText)
{
    FSearchText = AText;
    RefreshMatches();
    if (!FMatches.isEmpty()) {
        Send(QsciScintillaBase::SCI_SETSEL, long(FMatches.first().first),
             long(FMatches.first().second));
        Send(QsciScintillaBase::SCI_SCROLLCARET);
    } else if (!AText.isEmpty()) {
        // Only a non-empty search text that found nothing beeps; clearing the text is silent.
        QApplication::beep();
    }
    SetSearchMapVisible(!FMatches.isEmpty());
    return int(FMatches.size());
}

bool TCodeEditor::FindNext(bool AForward)
{
    if (FSearchTimer->isActive())
        RefreshMatches();
    const long start = Send(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long end = Send(QsciScintillaBase::SCI_GETSELECTIONEND);
    const QPair<int, int> *target = nullptr;
    if (AForward) {
        for (const auto &match : FMatches)
            if (match.first >= end && !(match.first == start && match.second == end)) {
                target = &match;
                break;
            }
    } else {
        for (auto it = FMatches.crbegin(); it != FMatches.crend(); ++it)
            if (it->second <= start) {
                target = &*it;
                break;
            }
    }
    if (!target) {
        QApplication::beep();
        return false;
    }
    // The match's line is unfolded first so the selection is not hidden in a folded block.
    Send(QsciScintillaBase::SCI_ENSUREVISIBLE,
         Send(QsciScintillaBase::SCI_LINEFROMPOSITION, target->first));
    Send(QsciScintillaBase::SCI_SETSEL, long(target->first), long(target->second));
    Send(QsciScintillaBase::SCI_SCROLLCARET);
    return true;
}

void TCodeEditor::SetSearchMapVisible(bool AVisible)
{
    FMapWanted = AVisible;
    FMap->setVisible(AVisible);
}

bool TCodeEditor::SearchMapVisible() const
{
    return FMapWanted;
}

int TCodeEditor::ReplaceInSelection(const QString &AFind, const QString &AReplace)
{
    const QByteArray find = AFind.toUtf8();
    const QByteArray replace = AReplace.toUtf8();
    // An empty find text or no selection returns 0 without opening an undo step.
    if (find.isEmpty() || !HasSelection())
        return 0;
    long start = Send(QsciScintillaBase::SCI_GETSELECTIONSTART);
    long end = Send(QsciScintillaBase::SCI_GETSELECTIONEND);
    const long selectionStart = start;
    int count = 0;
    Send(QsciScintillaBase::SCI_SETSEARCHFLAGS, long(QsciScintillaBase::SCFIND_MATCHCASE));
    // All replacements are grouped so that one undo restores the selection's text.
    Send(QsciScintillaBase::SCI_BEGINUNDOACTION);
    while (start < end) {
        Send(QsciScintillaBase::SCI_SETTARGETRANGE, start, end);
        const long found =
            Send(QsciScintillaBase::SCI_SEARCHINTARGET, long(find.size()), find.constData());
        if (found < 0)
            break;
        Send(QsciScintillaBase::SCI_REPLACETARGET, long(replace.size()), replace.constData());
        // Searching resumes after the inserted text, so replacing "a" with "aa" does not loop.
        start = Send(QsciScintillaBase::SCI_GETTARGETEND);
        // The end moves by the length difference: replacing "ab" with "x" shrinks it by one byte
        // each time.
        end += replace.size() - find.size();
        ++count;
    }
    Send(QsciScintillaBase::SCI_ENDUNDOACTION);
    // The selection is set to cover the changed span.
    Send(QsciScintillaBase::SCI_SETSEL, selectionStart, end);
    return count;
}

} // namespace platform
